// The secrets a batch profile needs: from a file only its owner can reach,
// or from the environment. The file is read into one buffer, parsed in
// place and wiped; no message ever holds a secret.

#include <cstdlib>
#include <string_view>

#include "protocol/records.h"
#include "protocol/secret_wipe.h"
#include "provision/checks.h"
#include "provision/input_file.h"
#include "provision/profile.h"
#include "support/byte_order_mark.h"
#include "support/field_limits.h"

namespace qx740::provision {
namespace {

constexpr size_t kMaxSecretsSize = 64 * 1024;
constexpr const char* kPasswordVariable = "QX740_WIFI_PASSWORD";
constexpr const char* kAppKeyVariable = "QX740_APP_KEY";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// One pair of surrounding quotation marks removed, as the INI reader does:
// they keep blanks at either end of a secret.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

struct SecretField {
  const char* key;
  const char* variable;
  const char* name;  // in the too-long message
  size_t width;
  std::string Secrets::*value;
  bool (Profile::*needed)() const;
  const char* neededBy;
};

const SecretField kFields[] = {
    {"wifi_password", kPasswordVariable, "password", sizeof(TWifi_Network_Par::password),
     &Secrets::wifiPassword, &Profile::NeedsWifiPassword, "[wifi] ssid"},
    {"app_key", kAppKeyVariable, "App Key", sizeof(TMQTT::appkey), &Secrets::appKey,
     &Profile::NeedsAppKey, "[remote]"},
};

class SecretsFileReader {
 public:
  SecretsFileReader(const std::string& path, Secrets& secrets, std::vector<InputProblem>& problems)
      : path_(path), secrets_(secrets), problems_(problems) {}

  void Read(std::string_view text) {
    const ByteOrderMark found = FindByteOrderMark(text);
    if (found.mark == TextMark::kUtf16Le) {
      Problem(0, "is UTF-16 text; save it as UTF-8 or the system's 8-bit text");
      return;
    }
    text.remove_prefix(found.size);
    int number = 0;
    while (!text.empty()) {
      const size_t end = text.find_first_of("\r\n");
      ReadLine(++number, Trimmed(text.substr(0, end)));
      if (end == std::string_view::npos) break;
      const size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
      text.remove_prefix(next);
    }
  }

  // The line of kFields[i]'s key; 0 when it is not given.
  int Line(size_t i) const { return lines_[i]; }

 private:
  // One problem a line, the first found: a line refused for its NUL is
  // not refused again for what the NUL did to it.
  void Problem(int line, std::string message) {
    if (line > 0 && line == lastProblemLine_) return;
    lastProblemLine_ = line;
    AddProblem(problems_, path_, line, std::move(message));
  }

  // Messages name the line and the known keys and sections, never the
  // line's own text: whatever is on it may be a secret (a value without
  // its key, a key mistyped into its value).
  void ReadLine(int number, std::string_view line) {
    if (line.find('\0') != std::string_view::npos) Problem(number, kNulLine);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string name = Lower(Trimmed(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      inOtherSection_ = name != "secrets";
      if (inOtherSection_) {
        Problem(number, "unknown section; the keys go before any section or in [secrets]");
      }
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)).empty()) {
      Problem(number,
              "the line is not key = value, [secrets] or a comment (its text is not shown: it "
              "may be a secret)");
      return;
    }
    if (inOtherSection_) return;
    const std::string key = Lower(Trimmed(line.substr(0, equals)));
    for (size_t i = 0; i < std::size(kFields); ++i) {
      if (key != kFields[i].key) continue;
      if (lines_[i] != 0) {
        Problem(number, key + " given twice (first on line " + std::to_string(lines_[i]) + ")");
        return;
      }
      lines_[i] = number;
      const std::string_view value = Unquoted(Trimmed(line.substr(equals + 1)));
      std::string& target = secrets_.*kFields[i].value;
      target.assign(value.data(), value.size());
      if (value.size() > kFields[i].width) {
        Problem(number, TooLongMessage(kFields[i].name, kFields[i].width));
      }
      return;
    }
    Problem(number,
            "unknown key (its text is not shown: it may be a secret); the keys are "
            "wifi_password and app_key");
  }

  const std::string& path_;
  Secrets& secrets_;
  std::vector<InputProblem>& problems_;
  bool inOtherSection_ = false;
  int lastProblemLine_ = 0;
  int lines_[std::size(kFields)] = {};
};

void FromFile(const std::string& path, const Profile& profile, Secrets& secrets,
              std::vector<InputProblem>& problems) {
  std::string bytes;
  const InputFileResult read = ReadInputFile(path, InputFileKind::kPrivate, kMaxSecretsSize, bytes);
  if (!read.ok) {
    AddProblem(problems, path, 0, read.reason);
    return;
  }
  SecretsFileReader reader(path, secrets, problems);
  reader.Read(bytes);
  Wipe(bytes);
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const SecretField& field = kFields[i];
    if (reader.Line(i) == 0 && (profile.*field.needed)()) {
      AddProblem(problems, path, 0,
                 std::string("no ") + field.key + ", which the profile's " + field.neededBy +
                     " needs (write " + field.key + " = for an empty one)");
    }
  }
}

// Only what the profile needs is taken: an unrelated variable is no concern.
void FromEnvironment(const Profile& profile, Secrets& secrets,
                     std::vector<InputProblem>& problems) {
  for (const SecretField& field : kFields) {
    if (!(profile.*field.needed)()) continue;
    const char* value = std::getenv(field.variable);
    if (value == nullptr) {
      AddProblem(problems, field.variable, 0,
                 std::string("not set, and the profile's ") + field.neededBy +
                     " needs it; set it (empty for an empty one) or give --secrets FILE");
      continue;
    }
    std::string& target = secrets.*field.value;
    target.assign(value);
    if (target.size() > field.width) {
      AddProblem(problems, field.variable, 0, TooLongMessage(field.name, field.width));
    }
  }
}

}  // namespace

Secrets::~Secrets() {
  Wipe(wifiPassword);
  Wipe(appKey);
}

Secrets::Secrets(Secrets&& other) noexcept {
  *this = std::move(other);
}

// The texts change hands by swapping buffers; what is left behind in the
// other is wiped, short texts kept inside the string object included.
Secrets& Secrets::operator=(Secrets&& other) noexcept {
  if (this != &other) {
    Wipe(wifiPassword);
    Wipe(appKey);
    wifiPassword.swap(other.wifiPassword);
    appKey.swap(other.appKey);
    Wipe(other.wifiPassword);
    Wipe(other.appKey);
  }
  return *this;
}

std::optional<Secrets> LoadSecrets(const std::string& secretsPath, const Profile& profile,
                                   std::vector<InputProblem>& problems) {
  const size_t first = problems.size();
  Secrets secrets;
  if (secretsPath.empty()) {
    FromEnvironment(profile, secrets, problems);
  } else {
    FromFile(secretsPath, profile, secrets, problems);
  }
  if (ProblemsSince(problems, first)) return std::nullopt;
  return secrets;
}

}  // namespace qx740::provision
