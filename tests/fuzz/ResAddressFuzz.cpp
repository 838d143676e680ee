// `res:` addresses as a page may write them, looked up in the table behind the browser's res:
// scheme, and resource types and ids as the window's code looks them up. Only the three exact
// addresses find anything, and what they find is whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "res/Resources.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view uri(reinterpret_cast<const char*>(data), size);
    const ResourceData* found = FindResourceByUri(uri);
    bool known = uri == "res:/104" || uri == "res:/IMAGE/#130" || uri == "res:/IMAGE/#133";
    FUZZ_CHECK((found != nullptr) == known);
    if (found) {
        FUZZ_CHECK(found->size > 0 && found->data[found->size] == 0);
        FUZZ_CHECK(found->contentType && std::strchr(found->contentType, ';') == nullptr);
    }

    FuzzedDataProvider input(data, size);
    int id = input.ConsumeIntegral<int>();
    std::wstring type;
    while (input.remaining_bytes() >= 2 && type.size() < 64) {
        wchar_t c = static_cast<wchar_t>(input.ConsumeIntegral<uint16_t>());
        if (c == 0) break;
        type += c;
    }
    const ResourceData* byType = FindResource(type.c_str(), id);
    if (byType) FUZZ_CHECK(id == 104 || id == 128 || id == 130 || id == 133);
    FUZZ_CHECK(FindResource(nullptr, id) == nullptr);
    return 0;
}
