#include "publish/station_request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "platform/files.h"
#include "publish/log_reading.h"
#include "publish/place_store.h"
#include "publish/utc_time.h"
#include "scratch_folder.h"
#include "upload/upload_request.h"

namespace {

constexpr platform::DateTime kTime{2002, 2, 24, 14, 5, 9};

TEST(StationRequest, EachPresetSendsItsFields) {
  const StationReading reading{kTime, 20.1f, 1013.2f, 45.5f};
  struct Case {
    const char* legend;
    StationDestination destination;
    std::string url;
  } cases[] = {
      {"custom: the described query at the user's address",
       {StationPreset::Custom, "https://wx.example.org:8443/station/up", "ID 1&x", "p=w", false},
       "https://wx.example.org:8443/station/up?ID=ID%201%26x&PASSWORD=p%3Dw&"
       "dateutc=2002-02-24+14:05:09&tempf=68.18&baromin=29.919794&humidity=45.5"},
      {"custom address with a query of its own",
       {StationPreset::Custom, "https://wx.example.org/up.php?action=updateraw", "S", "", false},
       "https://wx.example.org/up.php?action=updateraw&ID=S&PASSWORD=&"
       "dateutc=2002-02-24+14:05:09&tempf=68.18&baromin=29.919794&humidity=45.5"},
      {"pwsweather",
       {StationPreset::PwsWeather, "", "KSTATION1", "key", false},
       "https://pwsupdate.pwsweather.com/api/v1/submitwx?ID=KSTATION1&PASSWORD=key&"
       "dateutc=2002-02-24+14%3A05%3A09&tempf=68.18&baromin=29.919794&humidity=45.5&"
       "softwaretype=Barovane%201.2&action=updateraw"},
      {"wow",
       {StationPreset::Wow, "", "12345678", "123456", false},
       "https://wow.metoffice.gov.uk/automaticreading?siteid=12345678&"
       "siteAuthenticationKey=123456&dateutc=2002-02-24+14%3A05%3A09&tempf=68.18&"
       "baromin=29.919794&humidity=45.5&softwaretype=Barovane%201.2"},
      {"plain HTTP allowed",
       {StationPreset::Custom, "http://127.0.0.1:8080", "S", "pw", true},
       "http://127.0.0.1:8080/?ID=S&PASSWORD=pw&dateutc=2002-02-24+14:05:09&tempf=68.18&"
       "baromin=29.919794&humidity=45.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    EXPECT_EQ(DestinationProblem(c.destination), "");
    EXPECT_EQ(StationUploadUrl(c.destination, reading), c.url);
  }

  // The figures are the described upload's, to the byte.
  UploadTarget described;
  described.ServerHost = "h";
  const std::string request = BuildUploadRequest(described, kTime, 20.1f, 1013.2f, 45.5f);
  EXPECT_NE(request.find("&tempf=68.18&baromin=29.919794&humidity=45.5 "), std::string::npos);
}

TEST(StationRequest, RefusesWhatCannotBeSentSafely) {
  struct Case {
    const char* legend;
    StationDestination destination;
    std::string problemStart;
  } cases[] = {
      {"password over plain HTTP",
       {StationPreset::Custom, "http://wx.example.org/", "S", "pw"},
       "the password would go unencrypted"},
      {"custom without address", {StationPreset::Custom, "", "S", "pw"}, "no address"},
      {"other scheme",
       {StationPreset::Custom, "ftp://wx.example.org/", "S", ""},
       "the address is not"},
      {"line break in the path",
       {StationPreset::Custom, "https://h/a\r\nX: y", "S", ""},
       "the address is not"},
      {"user part in the host",
       {StationPreset::Custom, "https://u@h/", "S", ""},
       "the address is not"},
      {"port out of range",
       {StationPreset::Custom, "https://h:70000/", "S", ""},
       "the address is not"},
      {"fragment", {StationPreset::Custom, "https://h/p#x", "S", ""}, "the address is not"},
      {"no station ID", {StationPreset::Wow, "", "", "123456"}, "no station ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    EXPECT_EQ(DestinationProblem(c.destination).rfind(c.problemStart, 0), 0u)
        << DestinationProblem(c.destination);
    EXPECT_EQ(StationUploadUrl(c.destination, {}), "");
  }
  // Without a password there is nothing to protect: plain HTTP is fine.
  EXPECT_EQ(DestinationProblem({StationPreset::Custom, "http://h/", "S", ""}), "");
}

TEST(StationRequest, PresetNames) {
  for (const char* name : {"custom", "pwsweather", "wow"}) {
    ASSERT_TRUE(PresetFromName(name).has_value()) << name;
    EXPECT_EQ(PresetName(*PresetFromName(name)), name);
  }
  EXPECT_FALSE(PresetFromName("WOW").has_value());
}

TEST(LogReading, ReadsTheLinesTheLogWrites) {
  struct Case {
    const char* line;
    bool reads;
    platform::DateTime local;
    float temperature, pressure, humidity;
  } cases[] = {
      {"24/2/2002:9/5:22.5:1022.8:45\r\n", true, {2002, 2, 24, 9, 5, 0}, 22.5f, 1022.8f, 45.0f},
      {"1/12/2026:23/59:-3.1:998:100", true, {2026, 12, 1, 23, 59, 0}, -3.1f, 998.0f, 100.0f},
      {"29/2/2024:0/0:0:1000:50\n", true, {2024, 2, 29, 0, 0, 0}, 0.0f, 1000.0f, 50.0f},
      {"29/2/2023:0/0:0:1000:50", false, {}, 0, 0, 0},  // no such day
      {"24/2/2002:9/5:22.5:1022.8", false, {}, 0, 0, 0},
      {"24/2/2002:9/5:22.5:1022.8:45.0:7", false, {}, 0, 0, 0},
      {"24/2/2002:24/5:22.5:1022.8:45.0", false, {}, 0, 0, 0},
      {"24/2/2002:9/5:nan:1022.8:45.0", false, {}, 0, 0, 0},
      {"2/2002:9/5:22.5:1022.8:45.0", false, {}, 0, 0, 0},
      {"", false, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<LoggedReading> reading = ParseLogLine(c.line);
    ASSERT_EQ(reading.has_value(), c.reads);
    if (!c.reads) continue;
    const platform::DateTime& t = reading->Local;
    EXPECT_EQ(std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second),
              std::make_tuple(c.local.Year, c.local.Month, c.local.Day, c.local.Hour,
                              c.local.Minute, c.local.Second));
    EXPECT_EQ(reading->Temperature, c.temperature);
    EXPECT_EQ(reading->Pressure, c.pressure);
    EXPECT_EQ(reading->Humidity, c.humidity);
  }
}

TEST(UtcTime, CountsSecondsAcrossTheCalendar) {
  for (const int64_t seconds :
       {int64_t{0}, int64_t{951782400} /* 2000-02-29 */, int64_t{1798000000}, int64_t{-86401}}) {
    EXPECT_EQ(EpochFromUtc(UtcFromEpoch(seconds)), seconds);
  }
  const platform::DateTime t = UtcFromEpoch(951782400 + 3661);
  EXPECT_EQ(std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second),
            std::make_tuple(2000, 2, 29, 1, 1, 1));
}

TEST(PlaceStore, KeepsEachDestinationsPlaceAcrossARestart) {
  ScratchFolder folder;
  const std::string path = (folder.Path() / kPlacesFileName).string();
  const LogPlace first{1234, "24/2/2002:9/5:22.5:1022.8:45", {1300, 1333}};
  const LogPlace second{0, "", {}};
  {
    PlaceStore store(path);
    EXPECT_FALSE(store.Find("wow").has_value());
    ASSERT_FALSE(store.Save("wow", first).Failed());
    ASSERT_FALSE(store.Save("name\twith%odd\nbytes", second).Failed());
  }
  PlaceStore again(path);
  EXPECT_EQ(again.Find("wow"), first);
  EXPECT_EQ(again.Find("name\twith%odd\nbytes"), second);
  ASSERT_FALSE(again.Forget("wow").Failed());
  EXPECT_FALSE(PlaceStore(path).Find("wow").has_value());

  // A damaged entry costs only that destination its place.
  const std::map<std::string, LogPlace> read =
      ParsePlaces("barovane-places 1\nok\t10\tline\t\nbad\tx\tline\t\nbad2\t5\t%G0\t\n");
  EXPECT_EQ(read.size(), 1u);
  EXPECT_EQ(read.at("ok"), (LogPlace{10, "line", {}}));
  EXPECT_TRUE(ParsePlaces("something else\nok\t10\tline\t\n").empty());
}

}  // namespace
