// An Env whose running executable is a given path, for the utilities that start from it; a
// caller that asks with a smaller buffer gets it cut as the system would cut it.
#pragma once

#include <utility>

#include "platform/env/Env.h"

class ModulePathEnv : public EnvWrapper {
  public:
    explicit ModulePathEnv(CString path) : EnvWrapper(Env::Default()), m_path(std::move(path)) {}
    CString GetModuleFileName(size_t bufferChars) override {
        if (bufferChars > 0 && m_path.size() > bufferChars - 1)
            return m_path.substr(0, bufferChars - 1);
        return m_path;
    }

  private:
    CString m_path;
};
