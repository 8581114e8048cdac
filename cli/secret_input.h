#pragma once
// Secrets (the WiFi password, the app key) come from standard input, never
// from the command line, where other users could read them: one line, its
// newline removed. On a terminal the tool prompts and turns echo off.

#include <cstddef>
#include <string>

namespace qx740::cli {

// Reads the secret. On a terminal: prompts on stderr with echo off, unless
// mayPrompt is false (then fails with a usage error, so that --json never
// waits for a person). Elsewhere: the first line of standard input, without
// its "\n" (and a "\r" before it); empty input gives an empty secret.
std::string ReadSecret(const std::string& prompt, bool mayPrompt);

// Overwrites the secret's bytes before it is released.
void WipeSecret(std::string& secret);

// Overwrites size bytes at data in a way the compiler keeps.
void WipeBytes(void* data, size_t size);

// The shared frame buffers hold the last request and reply until the next
// command; after one that carried a secret they are cleared at once.
void WipeFrameBuffers();

}  // namespace qx740::cli
