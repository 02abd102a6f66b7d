// The data generator the benchmarks and the demo share: a fixed pseudo-random sequence of people, the
// same on every run and with every compiler, so figures and the demo's records can be compared.
//
// Record i (from 1): ID i, NAME "FIRST LAST n" from 18 first and 15 last names, CITY "CITYnnn" from 500
// values, AGE 18-87, BALANCE -100,000.00 to 899,999.99, JOINED 1980-01-01 plus up to 16,000 days,
// ACTIVE two times in three; every tenth record is marked deleted. utf8_copy makes a UTF-8 file of
// the same records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/db/workspace.h"
#include "runtime/value/date.h"

namespace qz::gen {

// splitmix64.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s += 0x9E3779B97F4A7C15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

struct Person {
  uint32_t id = 0;
  std::string name;
  std::string city;
  int age = 0;
  double balance = 0;
  int32_t joined = 0;
  bool active = false;
  bool deleted = false;
};

// ID N(8), NAME C(30), CITY C(20), AGE N(3), BALANCE N(12,2), JOINED D, ACTIVE L: record length 83.
inline const std::vector<FieldDesc>& person_fields() {
  static const std::vector<FieldDesc> f = {{"ID", 'N', 8, 0},     {"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0},
                                           {"AGE", 'N', 3, 0},    {"BALANCE", 'N', 12, 2},
                                           {"JOINED", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}};
  return f;
}

class People {
 public:
  explicit People(uint64_t seed = 42) : rng_{seed} {}

  Person next() {
    static const char* const kFirst[] = {"JOHN",  "MARY",  "PETER",   "ANNA",  "PAUL",   "LINDA",
                                         "MARK",  "SUSAN", "JAMES",   "KAREN", "ROBERT", "LISA",
                                         "DAVID", "NANCY", "RICHARD", "BETTY", "THOMAS", "HELEN"};
    static const char* const kLast[] = {"SMITH",   "JONES",   "BROWN",  "TAYLOR", "WILSON",   "DAVIES",
                                        "EVANS",   "THOMAS",  "JOHNSON", "ROBERTS", "WALKER", "WRIGHT",
                                        "ROBINSON", "THOMPSON", "WHITE"};
    Person p;
    p.id = ++count_;
    // One draw per statement: the order of the draws is fixed.
    const char* first = kFirst[rng_.below(18)];
    const char* last = kLast[rng_.below(15)];
    const uint32_t number = rng_.below(100000);
    p.name = std::string(first) + " " + last + " " + std::to_string(number);
    char city[32];
    std::snprintf(city, sizeof city, "CITY%03u", rng_.below(500));
    p.city = city;
    p.age = 18 + static_cast<int>(rng_.below(70));
    p.balance = static_cast<double>(rng_.below(100000000)) / 100.0 - 100000.0;
    p.joined = day_number(1980, 1, 1) + static_cast<int32_t>(rng_.below(16000));
    p.active = rng_.below(3) != 0;
    p.deleted = p.id % 10 == 0;
    return p;
  }

 private:
  Rng rng_;
  uint32_t count_ = 0;
};

// Appends p to the file open in a, whose first fields are person_fields(), and marks it deleted when
// p says so.
inline Status append_person(WorkArea& a, const Person& p) {
  QZ_RETURN_IF_FAILED(a.append_blank());
  QZ_RETURN_IF_FAILED(a.replace(0, Value::number(p.id, 8, 0)));
  QZ_RETURN_IF_FAILED(a.replace(1, Value::text(p.name)));
  QZ_RETURN_IF_FAILED(a.replace(2, Value::text(p.city)));
  QZ_RETURN_IF_FAILED(a.replace(3, Value::number(p.age, 3, 0)));
  QZ_RETURN_IF_FAILED(a.replace(4, Value::number(p.balance, 12, 2)));
  QZ_RETURN_IF_FAILED(a.replace(5, Value::date(p.joined)));
  QZ_RETURN_IF_FAILED(a.replace(6, Value::logical(p.active)));
  if (p.deleted) QZ_RETURN_IF_FAILED(a.delete_record());
  return Status();
}

// base.DBF of the people as a UTF-8 file u8.DBF (with u8.cpg saying UTF-8 and no language-driver
// byte), made when missing: each NAME begins with "Ø" (two bytes over its first two letters) and each
// CITY with "中" (three over "CIT"), so that every text goes the way of UTF-8 text, not of ASCII.
// False when base has no NAME and CITY.
inline bool utf8_copy(const std::string& dir, const std::string& base, const std::string& u8) {
  if (std::filesystem::exists(dir + "/" + u8 + ".DBF") && std::filesystem::exists(dir + "/" + u8 + ".cpg")) return true;
  std::ifstream in(dir + "/" + base + ".DBF", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 32) return false;
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  const std::size_t header = u16(8), length = u16(10);
  std::size_t name = 0, city = 0;
  for (std::size_t d = 32, at = 1; d + 32 <= header && bytes[d] != '\x0D'; at += static_cast<uint8_t>(bytes[d + 16]), d += 32) {
    if (bytes.compare(d, 5, std::string("NAME\0", 5)) == 0) name = at;
    if (bytes.compare(d, 5, std::string("CITY\0", 5)) == 0) city = at;
  }
  if (!name || !city) return false;
  bytes[29] = 0;  // no language-driver byte: the .cpg names the page
  for (std::size_t r = header; r + length <= bytes.size(); r += length) {
    bytes.replace(r + name, 2, "\xC3\x98");
    bytes.replace(r + city, 3, "\xE4\xB8\xAD");
  }
  std::ofstream(dir + "/" + u8 + ".DBF", std::ios::binary) << bytes;
  std::ofstream(dir + "/" + u8 + ".cpg") << "UTF-8";
  return true;
}

}  // namespace qz::gen
