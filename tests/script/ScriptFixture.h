// Common fixture: every test starts with an empty colour table and both markup switches off,
// and leaves them that way.
#pragma once

#include "ColorTable.h"
#include "InlineMarkup.h"

#include <gtest/gtest.h>

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedColor = g_bColorMarkup;
        m_savedRuby = g_bRubyMarkup;
        g_bColorMarkup = 0;
        g_bRubyMarkup = 0;
        CColorTable::Instance().RemoveAll();
    }
    void TearDown() override
    {
        g_bColorMarkup = m_savedColor;
        g_bRubyMarkup = m_savedRuby;
        CColorTable::Instance().RemoveAll();
    }
    static CColorTable& Table() { return CColorTable::Instance(); }

private:
    BOOL m_savedColor = 0;
    BOOL m_savedRuby = 0;
};
