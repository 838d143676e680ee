// The MD5 digest against md5sum as an independent oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "platform/text/Ansi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/MD5Checksum.h"

namespace {

using qmtest::ChildProcess;
using qmtest::SpawnOptions;
using qmtest::TempCwd;
using qmtest::WriteFile;

std::string Oracle(const std::string& path) {
    std::string cmd = "md5sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    // md5sum prints the digest before the file name, so the first 32 characters are the hex digest
    // alone.
    size_t n = fread(buf, 1, 32, p);
    pclose(p);
    return std::string(buf, n);
}

// The generator's sequence is fixed by its seed, so a failing size fails again with the same
// bytes.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

}  // namespace

TEST(MD5Checksum, MatchesMd5sumAroundEveryBlockBoundary) {
    TempCwd dir;
    // MD5 pads with at least 9 bytes (a marker and an 8-byte length) to a multiple of 64: 55 + 9 =
    // 64 fits one block, 56 spills into a second; likewise 119 fills two and 120 needs a third.
    for (size_t size :
         {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 1023, 1024, 1025, 3 * 1024 * 1024 + 17}) {
        WriteFile("f.bin", RandomBytes(size, static_cast<unsigned>(size)));
        CString digest = CMD5Checksum::DigestOfFile(L"f.bin");
        EXPECT_EQ(ToUtf8(digest), Oracle("f.bin")) << size;
        EXPECT_EQ(digest.GetLength(), 32);
        EXPECT_EQ(digest.find_first_not_of(L"0123456789abcdef"), CString::npos);
    }
}

TEST(MD5Checksum, OpenFileIsDigestedFromItsPosition) {
    TempCwd dir;
    std::string bytes = RandomBytes(5000, 7);
    WriteFile("f.bin", bytes);
    WriteFile("tail.bin", bytes.substr(1234));
    CFile file(L"f.bin", CFile::modeRead);
    // 5000 - 1234 = 3766 bytes remain, the same ones tail.bin holds; a digest that rewound to the
    // start would not match.
    file.Seek(1234, CFile::begin);
    EXPECT_EQ(ToUtf8(CMD5Checksum::DigestOfOpenFile(file)), Oracle("tail.bin"));
}

TEST(MD5Checksum, FileThatCannotBeOpenedRaises) {
    TempCwd dir;
    try {
        CMD5Checksum::DigestOfFile(L"missing.exe");
        FAIL();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        // The exception is thrown as a pointer, so the handler that ends its journey frees it.
        delete e;
    }
    // Digesting denies writing to others, so a file another process writes cannot be opened.
    WriteFile("busy.exe", "x");
    ChildProcess writer(SpawnOptions::Piped({QM_PROBE_PATH, "hold", "busy.exe", "write"}));
    // Waiting for this line ensures the child has the file open before the digest is tried;
    // otherwise the two would race.
    ASSERT_EQ(writer.ReadLine(), "holding");
    try {
        CMD5Checksum::DigestOfFile(L"busy.exe");
        FAIL();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::sharingViolation);
        delete e;
    }
}
