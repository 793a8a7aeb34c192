#pragma once
// For tests of local-time texts: TZ set for one test's span.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace gui::testing {

inline void setZone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz);
  _tzset();
#else
  setenv("TZ", tz, 1);
  tzset();
#endif
}

// Sets TZ for one test and puts the old value back.
class Zone {
 public:
  explicit Zone(const char* tz) {
    if (const char* v = std::getenv("TZ")) old_ = v;
    setZone(tz);
  }
  ~Zone() {
    if (old_) {
      setZone(old_->c_str());
    } else {
#ifdef _WIN32
      _putenv_s("TZ", "");
      _tzset();
#else
      unsetenv("TZ");
      tzset();
#endif
    }
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace gui::testing
