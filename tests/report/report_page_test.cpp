#include <gtest/gtest.h>

#include <string>

#include "report/history_data.h"
#include "report/history_page.h"
#include "report/report_options.h"

namespace {

const report::PageAssets kAssets{"/*chart*/", "/*chart style*/", "/*page*/", "/*page style*/"};

std::string DataBlock(const std::string& page) {
  const std::string open = "id=\"history-data\">";
  size_t start = page.find(open);
  if (start == std::string::npos) return {};
  start += open.size();
  return page.substr(start, page.find("</script>", start) - start);
}

int64_t Utc(int64_t) {
  return 0;
}

TEST(HistoryPage, HoldsDataFiguresAndEscapedNames) {
  report::History history = report::ReadHistoryText(
      "26/10/2024:21/0:-0.04:1006.9:83\r\n"
      "27/10/2024:0/0:10.4:1007.1:80\r\n"
      "27/10/2024:3/0:-0.04:1005.3:85\r\n"
      "bad line\r\n",
      Utc);
  std::string page =
      report::BuildHistoryPage(history, "C:\\<b>&\"x\".log", "Hill <top> & \"farm\"", kAssets);
  EXPECT_NE(page.find("<code>C:\\&lt;b&gt;&amp;&quot;x&quot;.log</code>"), std::string::npos);
  EXPECT_NE(page.find("<title>Hill &lt;top&gt; &amp; &quot;farm&quot;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Hill &lt;top&gt; &amp; &quot;farm&quot;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<span id=\"skipped\">1</span> unreadable line skipped"), std::string::npos);
  // -0.04 rounds to 0.0, never "-0.0".
  EXPECT_NE(page.find("27/10/2024 3:00</b>: <span class=\"t\">0.0 \xC2\xB0"), std::string::npos)
      << page;
  EXPECT_NE(page.find("<b>falling</b> (<span class=\"delta\">\xE2\x88\x92"
                      "1.8 hPa</span> in 3:00 h)"),
            std::string::npos)
      << "3 h before 3:00 is 0:00: 1005.3 - 1007.1";
  std::string data = DataBlock(page);
  EXPECT_NE(data.find("\"latest\":[28833300,-0.04,1005.3,85,"), std::string::npos) << data;
  EXPECT_NE(data.find("\"tendency\":[-18,180]"), std::string::npos) << data;
  EXPECT_NE(data.find("\"days\":[[20022,1,1,-0.04,28832940,-0.04,28832940,-0.04,1006.9,"),
            std::string::npos)
      << data;
  for (const char* asset : {"/*chart*/", "/*chart style*/", "/*page*/", "/*page style*/"})
    EXPECT_NE(page.find(asset), std::string::npos) << asset;
  EXPECT_EQ(page.find("http"), std::string::npos) << "nothing may load from the network";
  EXPECT_EQ(page.find("selftest"), std::string::npos) << "no test code in users' pages";
}

TEST(HistoryPage, EmptyLogGivesAPlainSentence) {
  std::string page =
      report::BuildHistoryPage(report::History{}, "Barovane.log", report::kDefaultTitle, kAssets);
  EXPECT_NE(page.find("No readings in this log yet."), std::string::npos);
  EXPECT_EQ(page.find("id=\"charts\""), std::string::npos) << "no empty frames";
  EXPECT_NE(DataBlock(page).find("\"hours\":\"\",\"raw\":\"\",\"days\":[]"), std::string::npos);
}

TEST(ReportOptions, DefaultsAndErrors) {
  struct Case {
    std::vector<std::string> arguments;
    bool ok;
    const char* log;
    const char* out;
    const char* error;
  };
  const Case cases[] = {
      {{}, true, "/opt/b/Barovane.log", "/opt/b/Barovane-history.html", ""},
      {{"--log", "/var/lib/barovane/Barovane.log"},
       true,
       "/var/lib/barovane/Barovane.log",
       "/var/lib/barovane/Barovane-history.html",
       ""},
      {{"--log=C:\\data\\b.log", "--out", "page.html"}, true, "C:\\data\\b.log", "page.html", ""},
      {{"--log", "b.log"}, true, "b.log", "Barovane-history.html", ""},
      {{"--frobnicate"}, false, "", "", "unknown option '--frobnicate' (see --help)"},
      {{"extra"}, false, "", "", "unknown option 'extra' (see --help)"},
      {{"--out"}, false, "", "", "option --out needs a file name"},
      {{"--log="}, false, "", "", "option --log needs a file name"},
      {{"--title"}, false, "", "", "option --title needs a text"},
      {{"--tz="}, false, "", "", "option --tz needs a time zone name"},
  };
  for (const Case& c : cases) {
    report::OptionsResult result = report::ParseReportOptions(c.arguments, "/opt/b/");
    EXPECT_EQ(result.Ok, c.ok) << c.error;
    EXPECT_EQ(result.Error, c.error);
    if (!c.ok) continue;
    EXPECT_EQ(result.Options.LogPath, c.log);
    EXPECT_EQ(result.Options.OutPath, c.out);
  }
  report::OptionsResult named =
      report::ParseReportOptions({"--title", "Hill farm", "--tz=Europe/Berlin"}, "");
  EXPECT_EQ(named.Options.Title, "Hill farm");
  EXPECT_EQ(named.Options.TimeZone, "Europe/Berlin");
  EXPECT_EQ(report::ParseReportOptions({}, "").Options.Title, report::kDefaultTitle);
  report::OptionsResult flags = report::ParseReportOptions({"--open", "--help", "--version"}, "");
  EXPECT_TRUE(flags.Options.Open && flags.Options.Help && flags.Options.Version);
}

}  // namespace
