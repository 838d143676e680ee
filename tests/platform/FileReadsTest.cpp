// File contents go through Env, so a test can fail any read or open: the file classes and the
// mapping report the system's own error for it, whichever system it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/MappedFile.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#else
#include <errno.h>
#include <fcntl.h>
#endif

namespace {

// The errors a failing disk gives on each system, and the causes the file classes map them to.
#ifdef _WIN32
constexpr LONG kReadError = ERROR_READ_FAULT;
constexpr LONG kOpenError = ERROR_SHARING_VIOLATION;
constexpr int kOpenCause = CFileException::sharingViolation;
void SetError(LONG error) {
    ::SetLastError(static_cast<DWORD>(error));
}
bool OpensForReading(int) {
    return true;
}
#else
constexpr LONG kReadError = EIO;
constexpr LONG kOpenError = EIO;
constexpr int kOpenCause = CFileException::hardIO;
void SetError(LONG error) {
    errno = error;
}
bool OpensForReading(int flags) {
    return (flags & O_ACCMODE) == O_RDONLY;
}
#endif

// Fails every read, and once asked every open for reading, with the system's error.
class FailingReads : public EnvWrapper {
  public:
    FailingReads() : EnvWrapper(Env::Default()) {}
    long ReadFile(int, void*, size_t) override {
        SetError(kReadError);
        return -1;
    }
    int OpenFile(const char* path, int flags, int mode) override {
        if (m_failOpens && OpensForReading(flags)) {
            SetError(kOpenError);
            return -1;
        }
        return EnvWrapper::OpenFile(path, flags, mode);
    }
    bool m_failOpens = false;
};

TEST(FileReads, GoThroughEnvWithTheSystemsErrors) {
    qmtest::TempCwd dir;
    qmtest::WriteFile("data", "0123456789");
    FailingReads env;
    ScopedEnv scope(&env);
    for (UINT want : {4u, 1u << 20}) {  // through the read-ahead block, and past it
        CFile file(L"data", CFile::modeRead | CFile::shareDenyNone);
        std::vector<char> buffer(want);
        auto failure = CatchFileException([&] { file.Read(buffer.data(), want); });
        ASSERT_NE(failure, nullptr) << "a failed read must throw (" << want << " bytes)";
        EXPECT_EQ(failure->m_lOsError, kReadError);
        EXPECT_EQ(failure->m_cause, CFileException::hardIO);
    }
    MappedFile mapped;
    ASSERT_TRUE(mapped.Open(L"data", 100));
    EXPECT_EQ(std::string(static_cast<const char*>(mapped.Data()), mapped.Size()), "0123456789");
    EXPECT_FALSE(mapped.Open(L"data", 9)) << "longer than the limit";
    env.m_failOpens = true;
    EXPECT_FALSE(mapped.Open(L"data", 100));
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(L"data", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, kOpenCause);
}

}  // namespace
