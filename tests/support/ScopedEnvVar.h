// ScopedEnvVar: sets (or, with nullopt, removes) an environment variable for the life of the
// object and then puts back what it found. Scopes nest: end them newest first. The environment is
// the process's, so a test that uses this must not run threads that read it meanwhile. Windows
// knows no empty variable: there an empty value removes it.
#pragma once

#include <optional>
#include <string>

namespace qmtest {

// Sets or removes a variable of the process environment (setenv/unsetenv, on Windows the C
// runtime's _putenv_s, which the system's environment follows).
void SetEnvVar(const std::string& name, const std::string& value);
void UnsetEnvVar(const std::string& name);

class ScopedEnvVar {
  public:
    ScopedEnvVar(std::string name, std::optional<std::string> value);
    ~ScopedEnvVar();
    ScopedEnvVar(const ScopedEnvVar&) = delete;
    ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace qmtest
