#include "shell/common/messages.h"

#include <algorithm>

#include "runtime/db/status.h"
#include "runtime/os/files.h"
#include "runtime/runtime.h"
#include "shell/common/fields.h"

namespace qz {

namespace {

// The notices in the order they matter, each as "<before> NAME <after>".
struct NoticeText {
  Notice::Kind kind;
  std::string_view before;
  std::string_view after;
};
constexpr NoticeText kNoticeTexts[] = {
    {Notice::Kind::kPastCount, "File ", " holds records past its count...Appends go after them"},
    {Notice::Kind::kShortFile, "File ", " is shorter than its header says...Whole records are read"},
    {Notice::Kind::kMemoReadOnly, "File ", " keeps memos in a read-only layout...Opened read-only"},
    {Notice::Kind::kReadOnly, "File ", " is read-only for you...Changes not possible"},
    {Notice::Kind::kIndexDamaged, "Index ", " is damaged...Reindex it"},
    {Notice::Kind::kIndexStale, "Index ", " may be out of date...Reindex it"},
    {Notice::Kind::kMemoMissing, "Memo file ", " cannot be opened...Memos read as empty"},
    {Notice::Kind::kMemoDamaged, "A memo in ", " is damaged...Shown as far as it reads"},
    // Refusals: why a file cannot be opened at all.
    {Notice::Kind::kDirectory, "File ", " is a directory...Not opened"},
    {Notice::Kind::kNotRegular, "File ", " is a device or a pipe, not a file...Not opened"},
    {Notice::Kind::kNoAccess, "File ", " cannot be read by you...Not opened"},
    {Notice::Kind::kNotDataFile, "File ", " is not a data file...Not opened"},
    {Notice::Kind::kDamaged, "File ", " is damaged or of an unknown kind...Not opened"},
};
constexpr std::string_view kSeekStale = " may be out of date...Seek not done";
constexpr std::string_view kSeekDamaged = " is damaged...Seek not done";
constexpr std::string_view kAnswers = "YyNn";

std::size_t rank(const Notice& n) {
  std::size_t i = 0;
  while (i < std::size(kNoticeTexts) && kNoticeTexts[i].kind != n.kind) ++i;
  return i;
}

}  // namespace

void message(Runtime& rt, std::string_view text) {
  rt.console().lift_output_above(kPromptRow);  // nothing listed is covered by the message
  rt.console().say(kMessageRow, kMessageCol, text);
}

void say_printed(Runtime& rt) { message(rt, "Printed to " + rt.console().printer().path()); }

bool ask_yes_no(Runtime& rt, std::string_view question, Value& answer) {
  Console& con = rt.console();
  message(rt, question);
  GetField field = value_field(answer, kMessageRow, kMessageCol + static_cast<int>(question.size()) + 1);
  field.valid = [&answer] { return answer.str().size() == 1 && kAnswers.find(answer.str()) != std::string_view::npos; };
  con.add_get(std::move(field));
  con.read();
  con.clear_gets();
  return answer.str() == "Y" || answer.str() == "y";
}

std::string notice_text(const Notice& n) {
  const std::size_t i = rank(n);
  if (i == std::size(kNoticeTexts)) return n.detail;
  return std::string(kNoticeTexts[i].before) + n.file + std::string(kNoticeTexts[i].after);
}

void show_notices(Runtime& rt, const std::vector<Notice>& notices) {
  if (notices.empty()) return;
  const auto first = std::min_element(notices.begin(), notices.end(),
                                      [](const Notice& a, const Notice& b) { return rank(a) < rank(b); });
  message(rt, notice_text(*first));
}

bool say_refusal(Runtime& rt, const Status& status, const std::string& file) {
  const auto why = status.refusal();
  if (!why) return false;
  message(rt, notice_text({*why, file, status.message()}));
  return true;
}

bool say_read_only(Runtime& rt, const WorkArea& area) {
  if (area.writable()) return false;
  const auto& notices = area.notices();
  const auto found = std::find_if(notices.begin(), notices.end(), [](const Notice& n) {
    return n.kind == Notice::Kind::kMemoReadOnly || n.kind == Notice::Kind::kReadOnly;
  });
  message(rt, notice_text(found != notices.end() ? *found
                                                : Notice{Notice::Kind::kReadOnly, display_name(area.file_path()), {}}));
  return true;
}

std::string seek_refused_text(const std::string& index, bool damaged) {
  return "Index " + index + std::string(damaged ? kSeekDamaged : kSeekStale);
}

}  // namespace qz
