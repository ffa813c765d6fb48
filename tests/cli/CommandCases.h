// Cases of bad input for the built command, and the frames they start from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommandRunner.h"

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

// `frames` frames of natural content, w x h.
std::vector<uint8_t> naturalClip(int32_t w, int32_t h, int frames);

// A raw clip of 64x48 frames, in.bgra in the scratch folder; returns its path.
std::string rawInput(ScratchFolder& dir, int frames = 3);

// --size 64x48, `extra`, rawInput(dir) and out.bgra.
std::vector<std::string> rawRun(ScratchFolder& dir, std::vector<std::string> extra = {});

struct ErrorCase {
    const char* name;
    std::function<std::vector<std::string>(ScratchFolder&)> prepare;  // returns the arguments
    const char* message;  // a part of the one-line error
    std::string output = "out.bgra";
    CommandEnvironment env = {};  // files of the standard streams relative to the case's folder
};

// The run, in the scratch folder, fails with one line on standard error,
// "tonquill: " and the message, nothing on standard output, and every file
// in the folder as it was: none added, none removed, none changed.
void expectCleanFailure(const ErrorCase& c);
