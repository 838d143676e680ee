/*
 * Converts between wide text and bytes along two separate routes. The locale route steps through
 * the C library's wcrtomb and mbrtowc, so its result depends on the process locale; the UTF-8
 * route does its own bit arithmetic and ignores the locale. Both put '?' in place of what they
 * cannot convert and carry on, so no call reports a failure. Paths and, on Windows, program
 * arguments take the UTF-8 route.
 */
#include "platform/text/Ansi.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#endif

#include <climits>
#include <cstring>
#include <cwchar>

std::string WideToAnsi(const std::wstring& text) {
    std::string out;
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    for (wchar_t c : text) {
        size_t n = wcrtomb(buf, c, &state);
        if (n == static_cast<size_t>(-1)) {
            // After a failure the conversion state is unspecified, so it starts afresh for the
            // next character.
            state = std::mbstate_t{};
            out += '?';
        } else {
            out.append(buf, n);
        }
    }
    return out;
}

CString AnsiToWide(const std::string& bytes) {
    CString out;
    std::mbstate_t state{};
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        wchar_t c;
        size_t n = mbrtowc(&c, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // An invalid or cut sequence: one replacement per byte, then resynchronise.
            state = std::mbstate_t{};
            out += L'?';
            ++p;
            --left;
            continue;
        }
        // mbrtowc returns 0 for a NUL; counting it as one byte keeps it in the text and lets the
        // loop advance.
        if (n == 0) n = 1;  // an embedded NUL byte
        out += c;
        p += n;
        left -= n;
    }
    return out;
}

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

CString FromUtf8(const std::string& bytes) {
    // A byte that starts no valid sequence becomes '?' on its own.
    CString out;
    size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // The number of continuation bytes to follow; 4 marks a byte that cannot start a sequence.
        size_t extra = b < 0x80             ? 0
                       : (b & 0xE0) == 0xC0 ? 1
                       : (b & 0xF0) == 0xE0 ? 2
                       : (b & 0xF8) == 0xF0 ? 3
                                            : 4;
        // The shift narrows the mask to the lead byte's payload bits. For E2 82 AC, extra is 2 and
        // the mask 0x0F, giving 2, then 0x82, then 0x20AC.
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        // Checked before the loop, so a sequence cut short is not read past the end.
        bool ok = extra < 4 && i + extra < bytes.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(bytes[i + k]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += L'?';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::string PathToNative(const std::wstring& path) {
    return ToUtf8(path);
}

CString NativeToPath(const std::string& path) {
    return FromUtf8(path);
}

std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // A null list, when the parse fails, yields no arguments.
    for (int i = 0; wide && i < count; ++i) args.push_back(ToUtf8(wide[i]));
    if (wide) ::LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}
