// Memory variables: scopes, names, and the layout counter that compiled expressions key their caches
// on.
#include "runtime/vars/memvars.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(MemVars, PrivatesHideOuterVariablesAndDieWithTheirFrame) {
  MemVars v;
  v.assign("X", Value::integer(1));  // frame 0
  v.declare_public("P");
  EXPECT_FALSE(v.find("P")->log());
  v.push_frame();
  v.declare_private("X");
  EXPECT_TRUE(v.find("X")->unset());
  v.assign("x", Value::integer(2));  // the private, not frame 0's X
  v.assign("NEW", Value::integer(3));  // created in the current frame
  v.assign("P", Value::integer(4));  // visible public: changed in place
  EXPECT_EQ(v.find("X")->num(), 2);
  v.pop_frame();
  EXPECT_EQ(v.find("X")->num(), 1);
  EXPECT_EQ(v.find("NEW"), nullptr);
  EXPECT_EQ(v.find("P")->num(), 4);
  v.pop_frame();  // frame 0 stays
  EXPECT_EQ(v.depth(), 0);
  EXPECT_NE(v.find("X"), nullptr);
}

TEST(MemVars, NamesAreCaseInsensitiveAndSignificantToTen) {
  EXPECT_EQ(MemVars::key("abcdefghijKLM"), "ABCDEFGHIJ");
  MemVars v;
  v.assign("xprmptqzr", Value::text(">"));
  EXPECT_EQ(v.find("XPRMPTQZR")->str(), ">");
  v.assign("XPRMPTQZR", Value());  // unset: no change
  EXPECT_EQ(v.find("XPRMPTQZR")->str(), ">");
}

TEST(MemVars, LayoutChangesOnlyWhenWhatANameFindsCanChange) {
  MemVars v;
  uint64_t l = v.layout();
  v.assign("A", Value::integer(1));
  EXPECT_NE(v.layout(), l);
  l = v.layout();
  const Value* slot = v.find("A");
  v.assign("A", Value::text("changed in place"));
  v.declare_public("A");  // a public hidden by the private: created all the same
  EXPECT_NE(v.layout(), l);
  l = v.layout();
  v.declare_public("A");  // exists: nothing new
  EXPECT_EQ(v.layout(), l);
  EXPECT_EQ(v.find("A"), slot);
  for (auto step : {+[](MemVars& m) { m.push_frame(); }, +[](MemVars& m) { m.declare_private("A"); },
                    +[](MemVars& m) { m.pop_frame(); }}) {
    step(v);
    EXPECT_NE(v.layout(), l);
    l = v.layout();
  }
}

}  // namespace
}  // namespace qz
