#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "support/ByteStrings.h"

namespace qel::test {

// The whole file's bytes, empty when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Records messages and answers questions as told, for as long as it lives.
class FakeProjectUi final : public ProjectUi
{
public:
    FakeProjectUi() { SetProjectUi(this); }
    ~FakeProjectUi() override { SetProjectUi(nullptr); }

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon) override
    {
        messages.emplace_back(text);
        messageCaptions.emplace_back(caption);
    }
    SaveChangesAnswer AskSaveChanges(std::string_view question, std::string_view caption) override
    {
        questions.emplace_back(question);
        captions.emplace_back(caption);
        return answer;
    }
    std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view proposed,
                                               std::string_view wildcard) override
    {
        fileDialogs.push_back(std::string(title) + "|" + std::string(proposed) + "|" + std::string(wildcard));
        return fileName;
    }
    bool AskYesNo(std::string_view question, std::string_view caption) override
    {
        questions.emplace_back(question);
        captions.emplace_back(caption);
        if (whileAsking)
            whileAsking();
        return yes;
    }
    std::optional<std::string> AskText(std::string_view prompt, std::string_view caption,
                                       std::string_view value) override
    {
        textPrompts.push_back(std::string(prompt) + "|" + std::string(caption) + "|" + std::string(value));
        if (texts.empty())
            return std::nullopt;
        auto text = std::move(texts.front());
        texts.erase(texts.begin());
        return text;
    }

    std::vector<std::string> messages;
    std::vector<std::string> messageCaptions;
    std::vector<std::string> questions;
    std::vector<std::string> captions;
    std::vector<std::string> fileDialogs;
    SaveChangesAnswer answer = SaveChangesAnswer::Cancel;
    std::optional<std::string> fileName;
    // AskYesNo's answer.
    bool yes = false;
    // Runs while AskYesNo's question is up.
    std::function<void()> whileAsking;
    // AskText's answers in turn (no value: Cancel); Cancel once used up.
    std::vector<std::optional<std::string>> texts;
    // "prompt|caption|value" of each AskText.
    std::vector<std::string> textPrompts;
};

inline std::string Signature()
{
    const unsigned char bytes[16] = {0xA5, 0xB8, 0x8B, 0xE9, 0x68, 0xF4, 0x7F, 0x5B,
                                     0x3D, 0xEF, 0x94, 0xF7, 0x44, 0x72, 0x78, 0x3F};
    return std::string(reinterpret_cast<const char*>(bytes), 16);
}

inline std::string HeaderText()
{
    return "QEL\n\nApplication: Ravelin\nDeveloper: QEL Technologies\nProject Format : 28\n"
           "Platform: Windows\nArchitecture: x86-64\n\n";
}

// Equality of two byte strings, reported as the first differing offset.
inline ::testing::AssertionResult SameBytes(std::string_view a, std::string_view b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                         << at;
}

// A project holding every node kind, image, Gerber and unknown overlays, an
// unknown node with entries, scan data of every kind and parameters.
Project MakeRichProject();

} // namespace qel::test
