#include "res/Resources.h"

namespace qm::res_data {
extern const unsigned char kPage104[];
extern const std::size_t kPage104Size;
extern const unsigned char kImage130[];
extern const std::size_t kImage130Size;
extern const unsigned char kImage133[];
extern const std::size_t kImage133Size;
extern const unsigned char kIcon128[];
extern const std::size_t kIcon128Size;
}  // namespace qm::res_data

namespace {

struct ResourceEntry {
    const wchar_t* type;
    int id;
    const char* uri;  // nullptr: not reachable from a page
    ResourceData data;
};

// Built on first use: the sizes live in other translation units, so they are not constant
// expressions here, and a function-local static avoids any question of initialisation order.
const ResourceEntry* Entries(size_t& count) {
    using namespace qm::res_data;
    static const ResourceEntry entries[] = {
        {L"HTML", IDR_HTML_WAITING_PAGE, kWaitingPageUri, {kPage104, kPage104Size, "text/html"}},
        {L"IMAGE",
         IDR_IMAGE_BACKGROUND,
         "res:/IMAGE/#130",
         {kImage130, kImage130Size, "image/png"}},
        {L"IMAGE", IDR_IMAGE_BUTTONS, "res:/IMAGE/#133", {kImage133, kImage133Size, "image/png"}},
        {L"ICON", IDR_MAINFRAME, nullptr, {kIcon128, kIcon128Size, "image/png"}},
    };
    count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}

wchar_t AsciiUpper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c;
}

// Resource type names compare without regard to ASCII case; anything else must match exactly,
// so the result never depends on the process locale.
bool SameTypeName(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
    }
    return *a == *b;
}

}  // namespace

const ResourceData* FindResource(const wchar_t* type, int id) {
    if (type == nullptr) return nullptr;
    size_t count = 0;
    const ResourceEntry* entries = Entries(count);
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].id == id && SameTypeName(entries[i].type, type)) return &entries[i].data;
    }
    return nullptr;
}

const ResourceData* FindResourceByUri(std::string_view uri) {
    size_t count = 0;
    const ResourceEntry* entries = Entries(count);
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].uri != nullptr && uri == entries[i].uri) return &entries[i].data;
    }
    return nullptr;
}
