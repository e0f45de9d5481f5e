#include "halvorine/engine/input/key_positions.hpp"

#include <array>
#include <utility>

namespace halvorine::KeyPositions {
namespace {

// Virtual key code → Linux input event code (linux/input-event-codes.h),
// for every key of the phone's keyboard, with the names the phone sends.
// clang-format off
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 73> positions{{
    {0, 30},   {1, 31},   {2, 32},   {3, 33},   {4, 35},   {5, 34},   // a s d f h g
    {6, 44},   {7, 45},   {8, 46},   {9, 47},   {11, 48},  {12, 16},  // z x c v b q
    {13, 17},  {14, 18},  {15, 19},  {16, 21},  {17, 20},             // w e r y t
    {18, 2},   {19, 3},   {20, 4},   {21, 5},   {22, 7},   {23, 6},   // 1 2 3 4 6 5
    {24, 13},  {25, 10},  {26, 8},   {27, 12},  {28, 9},   {29, 11},  // = 9 7 - 8 0
    {30, 27},  {31, 24},  {32, 22},  {33, 26},  {34, 23},  {35, 25},  // ] o u [ i p
    {36, 28},  {37, 38},  {38, 36},  {39, 40},  {40, 37},  {41, 39},  // return l j ' k ;
    {42, 43},  {43, 51},  {44, 53},  {45, 49},  {46, 50},  {47, 52},  // \ , / n m .
    {48, 15},  {49, 57},  {50, 41},  {51, 14},  {53, 1},              // tab space ` delete escape
    {117, 111}, {115, 102}, {119, 107}, {116, 104}, {121, 109},       // forwardDelete home end pageUp pageDown
    {123, 105}, {124, 106}, {125, 108}, {126, 103},                   // left right down up
    {122, 59},  {120, 60},  {99, 61},   {118, 62},  {96, 63},  {97, 64},   // f1 ... f6
    {98, 65},   {100, 66},  {101, 67},  {109, 68},  {103, 87}, {111, 88},  // f7 ... f12
}};
// clang-format on

} // namespace

std::optional<std::uint16_t> linuxCode(std::uint16_t virtualKeyCode) {
    for (const auto& [virtualKey, eventCode] : positions) {
        if (virtualKey == virtualKeyCode) {
            return eventCode;
        }
    }
    return std::nullopt;
}

} // namespace halvorine::KeyPositions
