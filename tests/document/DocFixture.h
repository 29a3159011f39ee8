// A document with a virtual clock, a recording client and a private settings file.
#pragma once

#include "ColorTable.h"
#include "FakeClient.h"
#include "MessageBox.h"
#include "TelopDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// SetUp and TearDown may also be called by hand inside a test to get a fresh document. The
// client's records, the boxes and the clock are not reset by that, so counts carry over.
class DocFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array.
        char tmpl[] = "/tmp/velmora-doc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_profile.SetPath(m_dir + "/velmora.ini");
        // The colour table is one shared instance that outlives a document, so definitions made by
        // an earlier test would otherwise still apply.
        CColorTable::Instance().RemoveAll();
        // Answers IDOK at once, so a message box is recorded instead of holding up the test.
        m_oldBox = SetMessageBoxHandler([this](const std::string& text, const std::string&, UINT type) {
            boxes.push_back({text, type});
            return IDOK;
        });
        m_doc = std::make_unique<CTelopDoc>(m_profile, m_clock);
        m_client.Attach(m_doc.get());
        m_doc->AddView(&m_client);
        ASSERT_TRUE(m_doc->OnNewDocument());
    }
    void TearDown() override
    {
        // The document goes first, while the client it has as a view still exists.
        m_doc.reset();
        SetMessageBoxHandler(m_oldBox);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    void Queue(std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            m_doc->QueueLine(line);
    }
    // One timer tick after time has moved on by ms.
    void Tick(DWORD ms = 100)
    {
        m_clock.Advance(ms);
        m_doc->RunEngine();
    }
    std::vector<std::string> Page() const
    {
        std::vector<std::string> page;
        for (int i = 0; i < m_doc->m_displayList.GetSize(); ++i)
            page.push_back(m_doc->m_displayList[i].m_strText);
        return page;
    }
    std::string WriteFile(const std::string& name, const std::string& content) const
    {
        const std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is written
        // before the path is returned. Binary mode keeps CR LF as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    struct Box {
        std::string text;
        UINT type;
    };
    std::vector<Box> boxes;
    std::string m_dir;
    CProfile m_profile;
    CVirtualClock m_clock{1000};
    CFakeClient m_client;
    std::unique_ptr<CTelopDoc> m_doc;

private:
    MessageBoxHandler m_oldBox;
};

using Texts = std::vector<std::string>;
