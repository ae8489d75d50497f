// The reporting of an unexpected exception: one Error record from "Core", the user's answer decides.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "log/ExceptionActionClass.h"
#include "log/LogClass.h"
#include "platform/Exceptions.h"

namespace {

VELLORAN_DECLARE_EXCEPTION(TTestFailure, platform::Exception);

// Stands in for the user's dialog. It records every message it is asked about and returns the
// fixed answer.
class AnsweringRequester : public TExceptionActionRequester {
 public:
  explicit AnsweringRequester(bool Answer) : answer(Answer) {}
  bool ContinueRequest(const std::string& ExMessage) override {
    asked.push_back(ExMessage);
    return answer;
  }
  bool answer;
  std::vector<std::string> asked;
};

TEST(ExceptionAction, LogsOnceAndReturnsTheUsersAnswer) {
  TProgramLog log;
  log.SetLogToFile(false);
  // Points the global log at this local one, so the record from ExceptionActionRun lands here. The
  // pointer is cleared at 332, before the log goes out of scope.
  ProgramLog = &log;
  struct Case {
    bool answer;
    std::exception_ptr error;
    std::string text;
  };
  // Two cases: a platform exception and a standard library one, with opposite answers. The
  // expected text names the exception's class, then its message.
  const Case cases[] = {
      {true, std::make_exception_ptr(TTestFailure("disk gone")),
       "Unexpected error occurred: Class TTestFailure reported disk gone"},
      {false, std::make_exception_ptr(std::runtime_error("boom")),
       "Unexpected error occurred: Class std::runtime_error reported boom"},
  };
  for (const Case& c : cases) {
    AnsweringRequester requester(c.answer);
    std::vector<TLogRecord> records;
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(ExceptionActionRun(e, requester), c.answer);
      EXPECT_EQ(requester.asked, std::vector<std::string>{e.what()});
    }
    // The enumeration walks every record so far, so back() is the newest one, the record this case
    // just added.
    log.SetOnWholeLogEnumeration([&](const TLogRecord& record) { records.push_back(record); });
    log.WholeLogEnumerateNow();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().Info.ActionType, kLogActionError);
    EXPECT_EQ(records.back().Info.Source, "Core");
    EXPECT_EQ(records.back().Info.More, c.text);
  }
  ProgramLog = nullptr;
}

}  // namespace
