#include "shell/common/messages.h"

#include <algorithm>
#include <utility>

#include "runtime/db/status.h"
#include "runtime/os/io.h"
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
    {Notice::Kind::kIndexDamaged, "Index ", " is damaged...Reindex it"},
    {Notice::Kind::kIndexStale, "Index ", " may be out of date...Reindex it"},
    {Notice::Kind::kMemoMissing, "Memo file ", " cannot be opened...Memos read as empty"},
    {Notice::Kind::kMemoDamaged, "A memo in ", " is damaged...Shown as far as it reads"},
};
// A rebuilt file that could not keep all of who may use the file it replaced: "File NAME could not
// keep its group, access list...Who may use it has changed", the parts in AccessPart's order.
struct AccessLostText {
  std::string_view before = "File ";
  std::string_view after = " could not keep its ";
  std::pair<unsigned, std::string_view> parts[5] = {{kAccessOwner, "owner"},
                                                     {kAccessGroup, "group"},
                                                     {kAccessMode, "mode"},
                                                     {kAccessAcl, "access list"},
                                                     {kAccessAttributes, "attributes"}};
  std::string_view tail = "...Who may use it has changed";
};
constexpr AccessLostText kAccessLost;

std::string access_lost_text(const Notice& n) {
  std::string what;
  for (const auto& [part, word] : kAccessLost.parts)
    if (n.lost & part) what += (what.empty() ? "" : ", ") + std::string(word);
  return std::string(kAccessLost.before) + n.file + std::string(kAccessLost.after) + what +
         std::string(kAccessLost.tail);
}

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
  if (n.kind == Notice::Kind::kAccessNotKept) return access_lost_text(n);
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

std::string seek_refused_text(const std::string& index, bool damaged) {
  return "Index " + index + std::string(damaged ? kSeekDamaged : kSeekStale);
}

}  // namespace qz
