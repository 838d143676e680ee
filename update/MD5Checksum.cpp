/*
 * Computes the MD5 digest of a byte stream and returns it as 32 lower-case hex digits. File
 * contents go in 1024-byte reads to AddBytes, which cuts them into 64-byte blocks, keeping the
 * unfinished rest in m_block and the length in m_bitCount. ProcessBlock mixes each full block into
 * m_state. FinishAsText pads through the same AddBytes and so changes the state: an object gives
 * one digest and must not be fed or finished again.
 */
#include "update/MD5Checksum.h"

#include <cstring>

namespace {

// One constant per step, taken in order from t[0] to t[63]; a single changed digit alters the
// digests.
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

// Valid for n from 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline DWORD RotateLeft(DWORD x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so host byte order and alignment do not matter: 78 56 34 12 gives
// 0x12345678. Widening to DWORD first keeps the shift by 24 out of int's sign bit.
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

// MD5's fixed starting values. m_bitCount holds a 64-bit count, low word first.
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

// Reads from the file's current position to its end, and neither rewinds nor closes it. Read
// errors pass to the caller as exceptions.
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
    // Bytes already waiting in m_block, from the count before this call: 800 bits are 100 bytes,
    // which leaves 36.
    UINT index = (m_bitCount[0] >> 3) & 0x3F;
    DWORD bits = count << 3;
    m_bitCount[0] += bits;
    // A sum smaller than what was added has wrapped, so one is carried. The three bits that count
    // << 3 pushes out are added to the high word below.
    if (m_bitCount[0] < bits) ++m_bitCount[1];
    m_bitCount[1] += count >> 29;

    UINT room = 64 - index;
    // An exact fit is not handled here but processed at once, so m_block never stays full and
    // index is always 0 to 63.
    if (count < room) {
        std::memcpy(&m_block[index], input, count);
        return;
    }
    std::memcpy(&m_block[index], input, room);
    ProcessBlock(m_block);
    UINT i = room;
    // Runs while 64 whole bytes remain. With 10 bytes waiting and 200 new, 54 fill the first
    // block, blocks at 54 and 118 follow, and the last 18 are kept.
    for (; i + 63 < count; i += 64) ProcessBlock(&input[i]);
    std::memcpy(m_block, &input[i], count - i);
}

// The four rounds written out step by step: the compiler keeps the chaining values in registers
// and folds the constants, which a loop over tables would keep it from.
#define QM_MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += f((b), (c), (d)) + (x) + (t);    \
    (a) = RotateLeft((a), (s)) + (b)
// Bitwise choice: each bit of x picks y's bit when set, z's when clear. G does the same with z
// choosing between x and y. Arguments may be evaluated twice, so they must have no side effects.
#define QM_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define QM_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define QM_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define QM_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Works on copies of the state. The roles of a, b, c and d rotate by one each step, so four steps
// renew each of them once.
void CMD5Checksum::ProcessBlock(const BYTE block[64]) {
    DWORD x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE(&block[i * 4]);
    DWORD a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    const DWORD* t = kSine;

    QM_MD5_STEP(QM_MD5_F, a, b, c, d, x[0], t[0], 7);
    QM_MD5_STEP(QM_MD5_F, d, a, b, c, x[1], t[1], 12);
    QM_MD5_STEP(QM_MD5_F, c, d, a, b, x[2], t[2], 17);
    QM_MD5_STEP(QM_MD5_F, b, c, d, a, x[3], t[3], 22);
    QM_MD5_STEP(QM_MD5_F, a, b, c, d, x[4], t[4], 7);
    QM_MD5_STEP(QM_MD5_F, d, a, b, c, x[5], t[5], 12);
    QM_MD5_STEP(QM_MD5_F, c, d, a, b, x[6], t[6], 17);
    QM_MD5_STEP(QM_MD5_F, b, c, d, a, x[7], t[7], 22);
    QM_MD5_STEP(QM_MD5_F, a, b, c, d, x[8], t[8], 7);
    QM_MD5_STEP(QM_MD5_F, d, a, b, c, x[9], t[9], 12);
    QM_MD5_STEP(QM_MD5_F, c, d, a, b, x[10], t[10], 17);
    QM_MD5_STEP(QM_MD5_F, b, c, d, a, x[11], t[11], 22);
    QM_MD5_STEP(QM_MD5_F, a, b, c, d, x[12], t[12], 7);
    QM_MD5_STEP(QM_MD5_F, d, a, b, c, x[13], t[13], 12);
    QM_MD5_STEP(QM_MD5_F, c, d, a, b, x[14], t[14], 17);
    QM_MD5_STEP(QM_MD5_F, b, c, d, a, x[15], t[15], 22);

    // The later rounds read the same 16 words in other orders: from word 1 in steps of 5, then
    // from 5 in steps of 3, then from 0 in steps of 7, all modulo 16.
    QM_MD5_STEP(QM_MD5_G, a, b, c, d, x[1], t[16], 5);
    QM_MD5_STEP(QM_MD5_G, d, a, b, c, x[6], t[17], 9);
    QM_MD5_STEP(QM_MD5_G, c, d, a, b, x[11], t[18], 14);
    QM_MD5_STEP(QM_MD5_G, b, c, d, a, x[0], t[19], 20);
    QM_MD5_STEP(QM_MD5_G, a, b, c, d, x[5], t[20], 5);
    QM_MD5_STEP(QM_MD5_G, d, a, b, c, x[10], t[21], 9);
    QM_MD5_STEP(QM_MD5_G, c, d, a, b, x[15], t[22], 14);
    QM_MD5_STEP(QM_MD5_G, b, c, d, a, x[4], t[23], 20);
    QM_MD5_STEP(QM_MD5_G, a, b, c, d, x[9], t[24], 5);
    QM_MD5_STEP(QM_MD5_G, d, a, b, c, x[14], t[25], 9);
    QM_MD5_STEP(QM_MD5_G, c, d, a, b, x[3], t[26], 14);
    QM_MD5_STEP(QM_MD5_G, b, c, d, a, x[8], t[27], 20);
    QM_MD5_STEP(QM_MD5_G, a, b, c, d, x[13], t[28], 5);
    QM_MD5_STEP(QM_MD5_G, d, a, b, c, x[2], t[29], 9);
    QM_MD5_STEP(QM_MD5_G, c, d, a, b, x[7], t[30], 14);
    QM_MD5_STEP(QM_MD5_G, b, c, d, a, x[12], t[31], 20);

    QM_MD5_STEP(QM_MD5_H, a, b, c, d, x[5], t[32], 4);
    QM_MD5_STEP(QM_MD5_H, d, a, b, c, x[8], t[33], 11);
    QM_MD5_STEP(QM_MD5_H, c, d, a, b, x[11], t[34], 16);
    QM_MD5_STEP(QM_MD5_H, b, c, d, a, x[14], t[35], 23);
    QM_MD5_STEP(QM_MD5_H, a, b, c, d, x[1], t[36], 4);
    QM_MD5_STEP(QM_MD5_H, d, a, b, c, x[4], t[37], 11);
    QM_MD5_STEP(QM_MD5_H, c, d, a, b, x[7], t[38], 16);
    QM_MD5_STEP(QM_MD5_H, b, c, d, a, x[10], t[39], 23);
    QM_MD5_STEP(QM_MD5_H, a, b, c, d, x[13], t[40], 4);
    QM_MD5_STEP(QM_MD5_H, d, a, b, c, x[0], t[41], 11);
    QM_MD5_STEP(QM_MD5_H, c, d, a, b, x[3], t[42], 16);
    QM_MD5_STEP(QM_MD5_H, b, c, d, a, x[6], t[43], 23);
    QM_MD5_STEP(QM_MD5_H, a, b, c, d, x[9], t[44], 4);
    QM_MD5_STEP(QM_MD5_H, d, a, b, c, x[12], t[45], 11);
    QM_MD5_STEP(QM_MD5_H, c, d, a, b, x[15], t[46], 16);
    QM_MD5_STEP(QM_MD5_H, b, c, d, a, x[2], t[47], 23);

    QM_MD5_STEP(QM_MD5_I, a, b, c, d, x[0], t[48], 6);
    QM_MD5_STEP(QM_MD5_I, d, a, b, c, x[7], t[49], 10);
    QM_MD5_STEP(QM_MD5_I, c, d, a, b, x[14], t[50], 15);
    QM_MD5_STEP(QM_MD5_I, b, c, d, a, x[5], t[51], 21);
    QM_MD5_STEP(QM_MD5_I, a, b, c, d, x[12], t[52], 6);
    QM_MD5_STEP(QM_MD5_I, d, a, b, c, x[3], t[53], 10);
    QM_MD5_STEP(QM_MD5_I, c, d, a, b, x[10], t[54], 15);
    QM_MD5_STEP(QM_MD5_I, b, c, d, a, x[1], t[55], 21);
    QM_MD5_STEP(QM_MD5_I, a, b, c, d, x[8], t[56], 6);
    QM_MD5_STEP(QM_MD5_I, d, a, b, c, x[15], t[57], 10);
    QM_MD5_STEP(QM_MD5_I, c, d, a, b, x[6], t[58], 15);
    QM_MD5_STEP(QM_MD5_I, b, c, d, a, x[13], t[59], 21);
    QM_MD5_STEP(QM_MD5_I, a, b, c, d, x[4], t[60], 6);
    QM_MD5_STEP(QM_MD5_I, d, a, b, c, x[11], t[61], 10);
    QM_MD5_STEP(QM_MD5_I, c, d, a, b, x[2], t[62], 15);
    QM_MD5_STEP(QM_MD5_I, b, c, d, a, x[9], t[63], 21);

    // Added to the old state, not stored over it, so each block's result depends on all blocks
    // before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

CString CMD5Checksum::FinishAsText() {
    BYTE count[8];
    // The length is saved before padding, because AddBytes counts the padding bytes as well.
    StoreLE(m_bitCount[0], count);
    StoreLE(m_bitCount[1], count + 4);
    UINT index = (m_bitCount[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. At index 3 that takes 53 bytes; at 56
    // it takes 64, running into another block. The range is 1 to 64, so the 0x80 marker always
    // goes in and the array suffices.
    UINT fill = index < 56 ? 56 - index : 120 - index;
    BYTE padding[64] = {0x80};
    AddBytes(padding, fill);
    // These 8 bytes fill the block exactly, so it is processed at once and m_state is final.
    AddBytes(count, 8);

    BYTE digest[16];
    for (int i = 0; i < 4; ++i) StoreLE(m_state[i], &digest[i * 4]);
    CString text;
    for (BYTE byte : digest) {
        // Each byte must give two digits: 10 becomes "0a" and 212 becomes "d4". Without the
        // leading zero the text could be shorter than 32 characters.
        if (byte == 0)
            text += L"00";
        else if (byte < 16)
            text.AppendFormat(L"0%x", byte);
        else
            text.AppendFormat(L"%x", byte);
    }
    return text;
}
