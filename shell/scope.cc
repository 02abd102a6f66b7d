/*
 * Cuts a command's text into its clauses and walks the current area through the records they
 * choose. cut_scope only sorts the text into a Scope; RecordWalk then compiles the conditions and
 * settles where to start and how many records to take. A caller checks ok(), may try scan() for
 * speed, and falls back on run() when scan() answers false. Both use the record test prepared from
 * FOR in the constructor.
 */
#include "shell/scope.h"

#include <cmath>

#include "runtime/expr/expr.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

struct Word {
  std::string_view text;
  Clause bit;
};
constexpr Word kWords[] = {{"FOR", kFor}, {"WHILE", kWhile}, {"NEXT", kNext}, {"ALL", kAll}, {"OFF", kOff}, {"TO", kTo}};
constexpr std::string_view kWordTexts[] = {"FOR", "WHILE", "NEXT", "ALL", "OFF", "TO"};
// Both tables must name the same words: a clause is looked up by its text, and this compares only
// the counts.
static_assert(std::size(kWords) == std::size(kWordTexts));

}  // namespace

std::optional<Scope> cut_scope(Runtime& rt, std::string_view text, unsigned allowed) {
  const auto pieces = rt.expr().cut_clauses(text, kWordTexts);
  if (!pieces) return std::nullopt;
  Scope s;
  std::vector<std::string>* list = &s.values;  // what a comma continues; nullptr: nothing
  bool values_closed = false;                  // a clause came after the values
  for (std::size_t i = 0; i < pieces->size(); ++i) {
    const Expressions::Piece& p = (*pieces)[i];
    std::string body(trim(p.text));
    if (p.head.empty() || p.head == ",") {
      if (!list) return std::nullopt;
      // An empty piece is a value left out, except the whole list left out before a clause.
      const bool none = p.head.empty() && (pieces->size() == 1 || (*pieces)[1].head != ",");
      if (body.empty() && !none) return std::nullopt;
      if (!body.empty()) list->push_back(std::move(body));
      continue;
    }
    Clause bit = kFor;
    for (const Word& w : kWords)
      if (w.text == p.head) bit = w.bit;
    if (!(allowed & bit) || (s.given & bit)) return std::nullopt;
    s.given |= bit;
    // A comma may continue only the values or TO's names, so after FOR, WHILE or NEXT it makes the
    // text invalid.
    list = nullptr;
    switch (bit) {
      case kFor: s.for_text = body; break;
      case kWhile: s.while_text = body; break;
      case kNext: s.next_text = body; break;
      case kAll: s.all = true; break;
      case kOff: s.off = true; break;
      case kTo:
        s.to.push_back(body);
        list = &s.to;
        break;
    }
    // ALL and OFF take no text of their own: what follows them is the list of values, when none
    // came before (LIST ALL NAME, AGE).
    if ((bit == kAll || bit == kOff) && !body.empty()) {
      if (!s.values.empty() || values_closed) return std::nullopt;
      s.values.push_back(std::move(body));
      list = &s.values;
    } else if ((bit == kAll || bit == kOff) != body.empty()) {
      return std::nullopt;
    }
    // From the first clause on, ALL and OFF can no longer bring the values: FOR c ALL NAME gives
    // nullopt.
    values_closed = true;
  }
  return s;
}

RecordWalk::RecordWalk(Runtime& rt, const Scope& scope, bool one_by_default)
    : rt_(rt), area_(rt.db().current()), for_label_("FOR " + scope.for_text), while_label_("WHILE " + scope.while_text) {
  // After a failure nothing more is compiled, so the second condition adds no report of its own.
  auto compiled = [&](const std::string& text, std::shared_ptr<const Compiled>* out) {
    if (text.empty() || !ok_) return;
    *out = rt_.expr().compile(text);
    ok_ = *out != nullptr;
  };
  compiled(scope.for_text, &for_);
  compiled(scope.while_text, &while_);
  if (ok_ && !scope.next_text.empty()) {
    const Value n = rt_.expr().eval(scope.next_text);
    if (n.unset()) {
      ok_ = false;  // reported
    } else if (n.type() != Type::N) {
      rt_.fail(ErrorKind::TypeMismatch, "NEXT " + scope.next_text);
      ok_ = false;
    } else {
      // The count is cut to a whole number: 2.7 takes two records, and 0.5 or a negative number
      // none. The upper limit keeps the conversion within 64 bits.
      most_ = n.num() >= 1 ? static_cast<uint64_t>(std::min(n.num(), 1e18)) : 0;
    }
  }
  if (!ok_) return;
  const bool chosen = scope.all || for_ || while_ || !scope.next_text.empty();
  // WHILE and NEXT start at the current record even beside ALL. FOR alone starts at the top, also
  // for a command that by default takes one record.
  from_top_ = !while_ && scope.next_text.empty() && (chosen || !one_by_default);
  if (one_by_default && !chosen) most_ = 1;
  bool truth = false;
  // Only the type matters here; the truth for the current record is thrown away, and run() tests
  // again on each record.
  if ((for_ && !test(for_, for_label_, &truth)) || (while_ && !test(while_, while_label_, &truth))) {
    ok_ = false;
    return;
  }
  if (for_) for_pass_ = rt_.expr().host().record_test(for_.get(), area_, &for_whole_);
}

RecordWalk::~RecordWalk() = default;

// The result says whether the walk may go on, not whether the condition holds; that is in truth.
bool RecordWalk::test(const std::shared_ptr<const Compiled>& c, std::string_view clause, bool* truth) {
  const Type type = rt_.expr().test(*c, truth);
  if (type == Type::U) {  // reported, and ignored: the record is not chosen
    *truth = false;
    return true;
  }
  if (type == Type::L) return true;
  rt_.fail(ErrorKind::TypeMismatch, std::string(clause));
  return false;
}

bool RecordWalk::run(const std::function<bool()>& visit) {
  if (!ok_) return false;
  if (from_top_) rt_.check(area_.go_top());
  Console& con = rt_.console();
  // Jumping over rejected records is allowed only without WHILE and NEXT, because WHILE must see
  // each record in turn and NEXT counts the rejected ones too.
  const bool jump = for_pass_ && !while_ && most_ == UINT64_MAX;
  for (uint64_t seen = 0; seen < most_ && !area_.eof();) {
    if (jump) {
      rt_.check(area_.skip_to_passing(for_pass_));
      if (area_.eof()) break;
    }
    bool go = true;
    if (while_ && !test(while_, while_label_, &go)) return false;
    // WHILE turning false is a normal end, so run() still answers true.
    if (!go) break;
    bool chosen = true;
    // The full condition is left out only when the jump has already decided it; otherwise the
    // record test is just a first sieve.
    if (for_ && !(jump && for_whole_ && area_.order() == 0) && !test(for_, for_label_, &chosen)) return false;
    if (chosen && !visit()) return false;
    // NEXT 5 FOR c looks at five records, not at five matches. No skip follows the last one, so
    // the pointer stays on it.
    if (++seen < most_) {
      const Status st = area_.skip(1);
      if (st.is_error()) {
        rt_.fail(st.to_error());
        return false;  // a file that cannot be read further ends the walk
      }
    }
    if (con.escape_typed()) return false;
  }
  return true;
}

bool RecordWalk::scan(std::span<const WorkArea::Visitor> visitors) {
  if (!ok_ || !from_top_ || while_ || most_ != UINT64_MAX || (for_ && !for_whole_)) return false;
  // Moving the pointer before the area has agreed to scan does no harm: from_top_ holds here, so a
  // later run() goes to the top itself.
  rt_.check(area_.go_top());
  bool done = false;
  rt_.check(area_.scan(for_pass_, visitors, &done));
  return done;
}

}  // namespace qz
