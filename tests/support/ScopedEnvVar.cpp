#include "tests/support/ScopedEnvVar.h"

#include <cstdlib>

namespace qmtest {

namespace {

#ifdef _WIN32
// The runtime's environment and the process's together; an empty value removes the variable.
void setenv(const char* name, const char* value, int) {
    _putenv_s(name, value);
}
void unsetenv(const char* name) {
    _putenv_s(name, "");
}
#endif

}  // namespace

ScopedEnvVar::ScopedEnvVar(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) m_old = old;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnvVar::~ScopedEnvVar() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

}  // namespace qmtest
