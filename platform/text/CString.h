// CString: the system's wide string. A std::wstring with the few operations of the Windows
// string class that the launcher uses.
//
// Format follows the Windows printf rules for wide strings: "%s" and "%c" take wide
// arguments (glibc's wide printf would take narrow ones), "%hs"/"%hc" take narrow ones.
// All other conversions behave as in C.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/text/ApiTypes.h"

class CString : public std::wstring {
  public:
    using std::wstring::wstring;
    CString() = default;
    CString(const std::wstring& s) : std::wstring(s) {}
    CString(std::wstring&& s) : std::wstring(std::move(s)) {}
    CString(LPCWSTR s) : std::wstring(s ? s : L"") {}

    void Format(LPCWSTR format, ...);
    void FormatV(LPCWSTR format, va_list args);
    void AppendFormat(LPCWSTR format, ...);

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    // Lowers the ASCII letters only: the comparisons the launcher makes are ASCII ones.
    CString& MakeLower();
    int Find(LPCWSTR sub, int start = 0) const;
    CString Left(int count) const { return CString(substr(0, count < 0 ? 0 : count)); }
    CString Mid(int first) const;

    operator LPCWSTR() const { return c_str(); }
    // An int index, as the system's code writes them: where size_t is unsigned int (32-bit
    // Windows), the conversion to LPCWSTR would offer the built-in pointer index as an equal
    // match and make s[0] ambiguous.
    using std::wstring::operator[];
    wchar_t& operator[](int i) { return std::wstring::operator[](static_cast<size_type>(i)); }
    const wchar_t& operator[](int i) const {
        return std::wstring::operator[](static_cast<size_type>(i));
    }

    CString& operator=(LPCWSTR s) {
        assign(s ? s : L"");
        return *this;
    }
    CString& operator+=(LPCWSTR s) {
        append(s ? s : L"");
        return *this;
    }
    CString& operator+=(wchar_t c) {
        push_back(c);
        return *this;
    }
    CString& operator+=(const CString& s) {
        append(s);
        return *this;
    }
};

inline CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
inline CString operator+(const CString& a, LPCWSTR b) {
    CString r(a);
    r += b;
    return r;
}
inline CString operator+(LPCWSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
inline bool operator==(const CString& a, const CString& b) {
    return static_cast<const std::wstring&>(a) == static_cast<const std::wstring&>(b);
}
inline bool operator==(const CString& a, LPCWSTR b) {
    return a.compare(b ? b : L"") == 0;
}

// Lowers A-Z to a-z and nothing else (no locale, no other folding).
wchar_t AsciiToLower(wchar_t c);
// Equal when equal after AsciiToLower of both sides.
bool AsciiEqualsNoCase(std::wstring_view a, std::wstring_view b);

// printf-style formatting into a new CString (same rules as CString::Format).
CString FormatString(LPCWSTR format, ...);
