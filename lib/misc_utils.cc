// DBF FKMAX FKLABEL NDX OS VERSION SOUNDEX READKEY.
#include "lib/parts.h"
#include "runtime/console/keys.h"
#include "runtime/expr/args.h"
#include "runtime/expr/functions.h"
#include "runtime/expr/ops.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;
using args::at;

constexpr int kFunctionKeys = 40;
constexpr const char* kOsName = "MS/PC-DOS";
constexpr const char* kVersion = "QZRIX " QZ_VERSION;

// ALIAS()
Value fn_dbf(Runtime& rt, Args) { return call_function(rt, "ALIAS", {}); }

Value fn_fkmax(Runtime&, Args) { return Value::integer(kFunctionKeys); }

// "F" + LTRIM(STR(n)) when 0 < n <= 40, else ""
Value fn_fklabel(Runtime& rt, Args a) {
  const Value& n = at(a, 0);
  if (apply_binary(rt, BinOp::Gt, n, Value::integer(0)).log() &&
      apply_binary(rt, BinOp::Le, n, Value::integer(kFunctionKeys)).log())
    return Value::text("F" + call_function(rt, "LTRIM", {call_function(rt, "STR", {n})}).str());
  return Value::text("");
}

// "NTX" + LTRIM(STR(n))
Value fn_ndx(Runtime& rt, Args a) {
  return Value::text("NTX" + call_function(rt, "LTRIM", {call_function(rt, "STR", {at(a, 0)})}).str());
}

Value fn_os(Runtime&, Args) { return Value::text(kOsName); }
Value fn_version(Runtime&, Args) { return Value::text(kVersion); }

// The digit of a letter, '\0' for a character without one.
char soundex_digit(char c) {
  switch (c) {
    case 'B': case 'F': case 'P': case 'V': return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
    case 'D': case 'T': return '3';
    case 'L': return '4';
    case 'M': case 'N': return '5';
    case 'R': return '6';
    default: return '\0';
  }
}

// The first character, then the digits of the following letters (a digit equal to the code's last
// character is dropped; letters without a digit are passed over), at most five characters, padded
// with zeros by TRIM(SUBSTR("0000 ", LEN(code))).
Value fn_soundex(Runtime& rt, Args a) {
  const std::string name = call_function(rt, "UPPER", {at(a, 0)}).str();
  std::string code = name.substr(0, 1);
  for (std::size_t p = 1; p < name.size() && code.size() < 5; ++p) {
    char d = soundex_digit(name[p]);
    if (d != '\0' && d != code.back()) code.push_back(d);
  }
  return Value::text(code + std::string(rtrim(substr("0000 ", static_cast<double>(code.size())))));
}

// The key that ended the last READ as a code, plus 256 when a field was changed; no result for a key
// outside the table.
Value fn_readkey(Runtime& rt, Args) {
  struct Row {
    int key;
    int code;
  };
  static constexpr Row kTable[] = {
      {key::kPgUp, 6}, {key::kPgDn, 7}, {key::kEsc, 12}, {key::kCtrlEnd, 14},
      {key::kEnter, 15}, {key::kCtrlPgUp, 34}, {key::kCtrlPgDn, 35},
  };
  const int last = key::command(rt.console().last_key());
  const int changed = rt.console().updated() ? 256 : 0;
  for (const Row& r : kTable)
    if (last == r.key) return Value::integer(r.code + changed);
  if (last >= 32) return Value::integer(15 + changed);
  return Value();
}

}  // namespace

void register_misc_utilities(Functions& f) {
  f.add("DBF", fn_dbf);
  f.add("FKMAX", fn_fkmax);
  f.add("FKLABEL", fn_fklabel);
  f.add("NDX", fn_ndx);
  f.add("OS", fn_os);
  f.add("VERSION", fn_version);
  f.add("SOUNDEX", fn_soundex);
  f.add("READKEY", fn_readkey);
}

}  // namespace qz
