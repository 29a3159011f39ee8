// Common fixture: every test starts with an empty colour table and leaves it that way.
#pragma once

#include "ColorTable.h"
#include "InlineMarkup.h"

#include <gtest/gtest.h>

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override { CColorTable::Instance().RemoveAll(); }
    void TearDown() override { CColorTable::Instance().RemoveAll(); }
    static CColorTable& Table() { return CColorTable::Instance(); }
};
