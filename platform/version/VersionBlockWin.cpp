// Restamping an executable's VERSIONINFO resource: read it from the file, give its fixed part
// and its version texts the new numbers, and write it back as a whole with the system's resource
// update calls, under the name and language it had.
#include "platform/version/VersionBlock.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "platform/version/SectionStamp.h"

namespace {

// One node of the block's tree: a length, a value length (in characters for text, else in
// bytes), a type (1: text), a key, a value, children; every node starts on a 32-bit boundary.
struct Node {
    std::wstring key;
    WORD type = 0;
    WORD valueLength = 0;
    std::vector<BYTE> value;
    std::vector<Node> children;
};

// Combines two bytes, low byte first; the caller must have checked that at + 1 lies inside bytes.
WORD Read16(const std::vector<BYTE>& bytes, size_t at) {
    return static_cast<WORD>(bytes[at] | (bytes[at + 1] << 8));
}

size_t Align4(size_t at) {
    return (at + 3) & ~size_t{3};
}

// Fills node from the bytes at `at`, recursing for children with this node's end as their limit,
// so a child cannot claim bytes past its parent. False means a length or key does not fit; the
// node may then be partly filled.
bool Parse(const std::vector<BYTE>& bytes, size_t at, size_t limit, Node* node) {
    if (at + 6 > limit) return false;
    size_t length = Read16(bytes, at);
    // Six bytes hold the three leading words. Requiring them also keeps the child loop moving,
    // since a zero length would leave it in place.
    if (length < 6 || at + length > limit) return false;
    size_t end = at + length;
    node->valueLength = Read16(bytes, at + 2);
    node->type = Read16(bytes, at + 4);
    size_t p = at + 6;
    for (;; p += 2) {
        if (p + 2 > end) return false;
        WORD c = Read16(bytes, p);
        if (c == 0) break;
        node->key += static_cast<wchar_t>(c);
    }
    p = Align4(p + 2);
    size_t valueBytes = node->type == 1 ? size_t{node->valueLength} * 2 : node->valueLength;
    // Alignment after the key can step past a node without a value, for example p 32 with end 30;
    // p is pulled back so that end - p cannot wrap around.
    if (p > end) p = end;
    if (valueBytes > end - p) valueBytes = end - p;
    node->value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                       bytes.begin() + static_cast<std::ptrdiff_t>(p + valueBytes));
    for (p = Align4(p + valueBytes); p + 6 <= end;) {
        Node child;
        if (!Parse(bytes, p, end, &child)) return false;
        // The length word leaves out trailing padding, so the next sibling is found by aligning
        // the child's end.
        size_t childEnd = p + Read16(bytes, p);
        node->children.push_back(std::move(child));
        p = Align4(childEnd);
    }
    return true;
}

void Put16(std::vector<BYTE>* out, WORD value) {
    out->push_back(static_cast<BYTE>(value & 0xFF));
    out->push_back(static_cast<BYTE>(value >> 8));
}

void Pad4(std::vector<BYTE>* out) {
    while (out->size() % 4 != 0) out->push_back(0);
}

void Serialise(const Node& node, std::vector<BYTE>* out) {
    // Padding goes in before start is taken, so it counts towards the parent's length and not this
    // node's.
    Pad4(out);
    size_t start = out->size();
    Put16(out, 0);  // the length, once known
    Put16(out, node.valueLength);
    Put16(out, node.type);
    for (wchar_t c : node.key) Put16(out, static_cast<WORD>(c));
    Put16(out, 0);
    Pad4(out);
    out->insert(out->end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) Serialise(child, out);
    size_t length = out->size() - start;
    (*out)[start] = static_cast<BYTE>(length & 0xFF);
    (*out)[start + 1] = static_cast<BYTE>(length >> 8);
}

// The version texts under StringFileInfo, in every language's table.
void RestampTexts(Node* node, const std::wstring& text) {
    for (Node& child : node->children) {
        if (child.type == 1 && (child.key == L"FileVersion" || child.key == L"ProductVersion")) {
            child.value.clear();
            for (wchar_t c : text) Put16(&child.value, static_cast<WORD>(c));
            Put16(&child.value, 0);
            child.valueLength = static_cast<WORD>(text.size() + 1);
        } else {
            // Nodes that do not match are descended into, so the language tables' keys need not be
            // known.
            RestampTexts(&child, text);
        }
    }
}

// A resource's name: a number or a text, as the enumeration gives it.
struct ResourceName {
    bool isNumber = false;
    WORD number = 0;
    std::wstring text;
    // A text name's pointer leads into this object, which must outlive the call that uses it.
    LPCWSTR Get() const { return isNumber ? MAKEINTRESOURCEW(number) : text.c_str(); }
};

struct Found {
    bool any = false;
    ResourceName name;
    WORD language = 0;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    auto* found = reinterpret_cast<Found*>(param);
    found->language = language;
    found->any = true;
    return FALSE;  // the first is enough
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    auto* found = reinterpret_cast<Found*>(param);
    if (IS_INTRESOURCE(name)) {
        found->name.isNumber = true;
        found->name.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    } else {
        // Copied, as the enumeration's pointer is not to be relied on after the callback returns.
        found->name.text = name;
    }
    ::EnumResourceLanguagesW(module, type, name, OnLanguage, param);
    // Stops after the first name, even if no language was reported for it; found->any then stays
    // false.
    return FALSE;
}

struct ModuleCloser {
    void operator()(HMODULE module) const { ::FreeLibrary(module); }
};

// The file's version resource, with its name and language.
bool ReadVersionResource(const std::wstring& path, Found* found, std::vector<BYTE>* bytes) {
    // Mapped as data, so none of the file's code runs. The handle is released on return, before
    // StampVersionBlock opens the same file for updating.
    std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> module(
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return false;
    ::EnumResourceNamesW(module.get(), RT_VERSION, OnName, reinterpret_cast<LONG_PTR>(found));
    // The enumeration's own result is no guide, since a callback that stops early makes it FALSE.
    if (!found->any) return false;
    HRSRC resource =
        ::FindResourceExW(module.get(), RT_VERSION, found->name.Get(), found->language);
    HGLOBAL loaded = resource ? ::LoadResource(module.get(), resource) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    DWORD size = resource ? ::SizeofResource(module.get(), resource) : 0;
    if (!data || size == 0) return false;
    bytes->assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return true;
}

}  // namespace

bool StampVersionBlock(const std::string& path, const std::uint16_t version[4], std::string* why) {
    std::wstring widePath = NativeToPath(path);
    Found found;
    std::vector<BYTE> bytes;
    if (!ReadVersionResource(widePath, &found, &bytes)) {
        *why = "no version block in " + path;
        return false;
    }
    Node root;
    if (!Parse(bytes, 0, bytes.size(), &root) || root.value.size() < sizeof(VS_FIXEDFILEINFO)) {
        *why = "the version block of " + path + " is not readable";
        return false;
    }
    VS_FIXEDFILEINFO fixed;
    // Copying out and back avoids relying on the byte vector's alignment; value bytes past the
    // structure stay as read.
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    if (fixed.dwSignature != VS_FFI_SIGNATURE) {
        *why = "the version block of " + path + " is not readable";
        return false;
    }
    DWORD ms = (DWORD{version[0]} << 16) | version[1];
    DWORD ls = (DWORD{version[2]} << 16) | version[3];
    fixed.dwProductVersionMS = fixed.dwFileVersionMS = ms;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS = ls;
    std::memcpy(root.value.data(), &fixed, sizeof fixed);
    RestampTexts(&root,
                 FormatString(L"%u.%u.%u.%u", version[0], version[1], version[2], version[3]));
    std::vector<BYTE> stamped;
    Serialise(root, &stamped);

    // FALSE keeps the file's other resources. Changes are gathered under this handle and reach the
    // file when EndUpdateResourceW gets FALSE; TRUE discards them.
    HANDLE update = ::BeginUpdateResourceW(widePath.c_str(), FALSE);
    if (!update) {
        *why = "cannot write " + path;
        return false;
    }
    // Written under the same name and language, so the new block replaces the old one.
    if (!::UpdateResourceW(update, RT_VERSION, found.name.Get(), found.language, stamped.data(),
                           static_cast<DWORD>(stamped.size()))) {
        ::EndUpdateResourceW(update, TRUE);
        *why = "cannot write " + path;
        return false;
    }
    if (!::EndUpdateResourceW(update, FALSE)) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}
