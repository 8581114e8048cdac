#pragma once
// A folder of input files for the tests of qx740ctl apply's inputs, and the
// problems as the tool prints them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "provision/profile.h"

namespace qx740::test {

class InputFolder {
 public:
  std::string Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }
  std::string Dir() const { return dir_.path().toStdString(); }

  // Writes the file (bytes as given) and sets its mode.
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0600) const {
    const std::string path = Path(name);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // "{dir}" in text becomes the folder's path.
  std::string Expand(std::string text) const {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
      text.replace(at, 5, Dir());
    return text;
  }

 private:
  QTemporaryDir dir_;
};

inline std::vector<std::string> Printed(const std::vector<provision::InputProblem>& problems) {
  std::vector<std::string> lines;
  for (const auto& problem : problems)
    lines.push_back(problem.ToString());
  return lines;
}

}  // namespace qx740::test
