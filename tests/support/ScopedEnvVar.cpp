#include "tests/support/ScopedEnvVar.h"

#include <cstdlib>

namespace qmtest {

void SetEnvVar(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // An empty value would remove the variable there: nothing to tell the two apart.
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvVar(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

ScopedEnvVar::ScopedEnvVar(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) m_old = old;
    if (value)
        SetEnvVar(m_name, *value);
    else
        UnsetEnvVar(m_name);
}

ScopedEnvVar::~ScopedEnvVar() {
    if (m_old)
        SetEnvVar(m_name, *m_old);
    else
        UnsetEnvVar(m_name);
}

}  // namespace qmtest
