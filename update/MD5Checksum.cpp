#include "update/MD5Checksum.h"

#include <cstring>

namespace {

constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline DWORD RotateLeft(DWORD x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline DWORD LoadLE(const BYTE* p) {
    return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}

inline void StoreLE(DWORD v, BYTE* p) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

}  // namespace

CMD5Checksum::CMD5Checksum() : m_block{}, m_bitCount{0, 0} {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
}

CString CMD5Checksum::DigestOfFile(const CString& path) {
    CFile file(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
    return DigestOfOpenFile(file);  // the file closes with its object, also on an exception
}

CString CMD5Checksum::DigestOfOpenFile(CFile& file) {
    CMD5Checksum digest;
    BYTE buffer[1024];
    for (;;) {
        UINT read = file.Read(buffer, sizeof buffer);
        if (read == 0) break;
        digest.AddBytes(buffer, read);
    }
    return digest.FinishAsText();
}

void CMD5Checksum::AddBytes(const BYTE* input, UINT count) {
    UINT index = (m_bitCount[0] >> 3) & 0x3F;
    DWORD bits = count << 3;
    m_bitCount[0] += bits;
    if (m_bitCount[0] < bits) ++m_bitCount[1];
    m_bitCount[1] += count >> 29;

    UINT room = 64 - index;
    if (count < room) {
        std::memcpy(&m_block[index], input, count);
        return;
    }
    std::memcpy(&m_block[index], input, room);
    ProcessBlock(m_block);
    UINT i = room;
    for (; i + 63 < count; i += 64) ProcessBlock(&input[i]);
    std::memcpy(m_block, &input[i], count - i);
}

void CMD5Checksum::ProcessBlock(const BYTE block[64]) {
    DWORD x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE(&block[i * 4]);
    DWORD a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        DWORD f;
        int g;
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        DWORD next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

CString CMD5Checksum::FinishAsText() {
    BYTE count[8];
    StoreLE(m_bitCount[0], count);
    StoreLE(m_bitCount[1], count + 4);
    UINT index = (m_bitCount[0] >> 3) & 0x3F;
    UINT fill = index < 56 ? 56 - index : 120 - index;
    BYTE padding[64] = {0x80};
    AddBytes(padding, fill);
    AddBytes(count, 8);

    BYTE digest[16];
    for (int i = 0; i < 4; ++i) StoreLE(m_state[i], &digest[i * 4]);
    CString text;
    for (BYTE byte : digest) {
        if (byte == 0)
            text += L"00";
        else if (byte < 16)
            text.AppendFormat(L"0%x", byte);
        else
            text.AppendFormat(L"%x", byte);
    }
    return text;
}
