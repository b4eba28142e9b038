#pragma once
// Runs a stretch of a test in another time zone, so that times that must not
// depend on the zone are seen to.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zonetest {

// Zones far from UTC and from each other, as POSIX rules, so that no zone
// file is needed: Tokyo's, and New York's with its summer time.
inline constexpr char kTokyo[] = "JST-9";
inline constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";

class TimeZone {
 public:
  explicit TimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~TimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace zonetest
