/*
 * Tests reading a secret. ReadSecretFile returns a file's first line without its LF or CR LF, or
 * an error text that starts with the path. SecretFromOption returns its text as the secret, except
 * "-", which reads one line from standard input. ReadSecretLine reads a line from a given
 * descriptor.
 */
#include "common/secret_input.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

using test::tTempFolder;

TEST(SecretInput, AFileGivesItsFirstLineWithoutTheLineEnd)
{
    tTempFolder tree;
    const struct
    {
        std::string content;
        std::string secret;
    } cases[] = {
        {"s3cret\n", "s3cret"},
        {"s3cret\r\nsecond line\n", "s3cret"},
        {"no line end", "no line end"},
        {"with, comma and  spaces \n", "with, comma and  spaces "},
        {"\n", ""},
    };
    for (const auto& c : cases)
    {
        tree.File("pw", c.content);
        const tSecretResult r = ReadSecretFile(tree.Path("pw"));
        ASSERT_TRUE(r.value) << r.sError;
        EXPECT_EQ(*r.value, c.secret);
    }
}

TEST(SecretInput, WhatCannotBeReadSaysWhy)
{
    tTempFolder tree;
    tree.File("dir/x", "");
    // A single 5000-byte line with no line end fails like a missing file or a folder.
    tree.File("long", std::string(5000, 'p'));
    for (const std::string name : {"missing", "dir", "long"})
    {
        const tSecretResult r = ReadSecretFile(tree.Path(name));
        EXPECT_FALSE(r.value) << name;
        // An rfind at position 0 that returns 0 means sError starts with the path followed by ":
        // ".
        EXPECT_EQ(r.sError.rfind(tree.Path(name) + ": ", 0), 0U) << r.sError;
    }
}

TEST(SecretInput, ADashReadsOneLineFromStandardInputAndAnythingElseIsTheSecret)
{
    EXPECT_EQ(SecretFromOption("plain", "").value, "plain");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = "from stdin\r\nnext\n";
    // The bytes fit in the pipe, so this write finishes before anything reads.
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Closing the write end means a read past the data sees end of file instead of waiting.
    close(fds[1]);
    // The real standard input is kept in saved and put back before any expectation runs, so a
    // failure cannot leave later tests reading the pipe.
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    const tSecretResult first = SecretFromOption("-", "prompt: ");
    const tSecretResult second = ReadSecretLine(STDIN_FILENO, "");
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[0]);
    EXPECT_EQ(first.value, "from stdin");
    EXPECT_EQ(second.value, "next"); // nothing past the first line was taken
}

} // namespace
} // namespace kx7l
