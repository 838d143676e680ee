// An Env that records every process start and fails it with a chosen system error (errno on
// Linux, a GetLastError code on Windows; 0 passes the start on to the system).
#pragma once

#include <string>
#include <vector>

#include "platform/env/Env.h"

namespace qmtest {

class SpawnRecorder : public EnvWrapper {
  public:
    explicit SpawnRecorder(int fail) : EnvWrapper(Env::Default()), m_fail(fail) {}
    int SpawnProcess(const std::vector<std::string>& argv, const std::string& dir,
                     pid_t* pid) override {
        starts.push_back(argv);
        directories.push_back(dir);
        return m_fail != 0 ? m_fail : EnvWrapper::SpawnProcess(argv, dir, pid);
    }
    std::vector<std::vector<std::string>> starts;
    std::vector<std::string> directories;

  private:
    int m_fail;
};

}  // namespace qmtest
