// An Env whose running executable is a given path, for the utilities that start from it.
#pragma once

#include <utility>

#include "platform/env/Env.h"

class ModulePathEnv : public EnvWrapper {
  public:
    explicit ModulePathEnv(CString path) : EnvWrapper(Env::Default()), m_path(std::move(path)) {}
    CString GetModuleFileName(size_t) override { return m_path; }

  private:
    CString m_path;
};
