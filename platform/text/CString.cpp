#include "platform/text/CString.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

bool IsConversion(wchar_t c) {
    return wcschr(L"diouxXeEfFgGaAcspnCS%", c) != nullptr && c != 0;
}

// Rewrites a Windows-style wide format into glibc's: a "%s" or "%c" without a length modifier
// becomes "%ls"/"%lc"; "%hs"/"%hc" become the narrow "%s"/"%c"; "%S"/"%C" (the Windows
// "other width") become the narrow forms too.
std::wstring TranslateFormat(LPCWSTR format) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        out += *p++;
        if (*p == 0) break;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        // flags, width, precision
        while (*p && wcschr(L"-+ #0", *p)) out += *p++;
        while (*p && (iswdigit(*p) || *p == L'*' || *p == L'.')) out += *p++;
        std::wstring length;
        while (*p && wcschr(L"hlLqjzt", *p)) length += *p++;
        if (*p == 0) {
            out += length;
            break;
        }
        wchar_t conv = *p;
        if (conv == L's' || conv == L'c') {
            if (length.empty() || length == L"l" || length == L"w") out += L'l';
            // "h" means narrow: glibc's plain form
        } else if (conv == L'S' || conv == L'C') {
            conv = conv == L'S' ? L's' : L'c';
        } else {
            out += length;
        }
        if (!IsConversion(conv)) {
            out += conv;
            continue;
        }
        out += conv;
    }
    return out;
}

}  // namespace

void CString::FormatV(LPCWSTR format, va_list args) {
    std::wstring fmt = TranslateFormat(format ? format : L"");
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        errno = 0;
        int n = vswprintf(buf.data(), buf.size(), fmt.c_str(), copy);
        int error = errno;
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            assign(buf.data(), n);
            return;
        }
        // vswprintf reports truncation and encoding errors alike as -1. Narrow text the locale
        // cannot decode fails at any size (EILSEQ): growing would only take time and memory, up
        // to a quarter of a GiB. A truncation grows up to a bound, then gives up on the text
        // rather than loop for ever.
        if (error == EILSEQ || buf.size() > (1u << 24)) {
            clear();
            return;
        }
        buf.resize(buf.size() * 4);
    }
}

void CString::Format(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(LPCWSTR format, ...) {
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    append(tail);
}

CString& CString::MakeLower() {
    for (auto& c : *this) c = AsciiToLower(c);
    return *this;
}

int CString::Find(LPCWSTR sub, int start) const {
    if (start < 0 || static_cast<size_t>(start) > size()) return -1;
    size_t pos = find(sub ? sub : L"", start);
    return pos == npos ? -1 : static_cast<int>(pos);
}

CString CString::Mid(int first) const {
    if (first < 0) first = 0;
    if (static_cast<size_t>(first) >= size()) return CString();
    return CString(substr(first));
}

wchar_t AsciiToLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c;
}

bool AsciiEqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
    return true;
}

CString FormatString(LPCWSTR format, ...) {
    CString s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}
