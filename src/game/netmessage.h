// The messages of a network match and the file a match record is kept in until the replay files
// take its place: what each holds, written and read byte by byte (little-endian, never a record
// dumped whole). docs/network.md has the layouts.
//
// Every message begins with its kind (one byte). A reader takes a message only when it is whole
// and every field is in range; anything else is refused with a one-line reason, and the match
// that got it ends with that reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/matchrecord.h"

// The protocol's version: both sides must speak the same one.
constexpr uint16_t netmsg_version = 1;
// The keys a network match is played with: the left board's and the right board's own, fixed,
// so that no key byte reaches the other board (in the order of player_keys).
extern const uint8_t netmsg_boardkeys[2][11];

enum netmsgkind : uint8_t {
    netmsg_hello = 'H',   // who is there: versions, data set, name, who plays
    netmsg_refuse = 'X',  // the other side cannot be played with, and why
    netmsg_start = 'S',   // the host's start of a match
    netmsg_ready = 'A',   // the guest took the start
    netmsg_inputs = 'I',  // key bytes by frame, the frames each side holds, time sync
    netmsg_check = 'C',   // the hash of a frame both sides hold the inputs of
    netmsg_quit = 'Q',    // the sender leaves the match
    netmsg_rematch = 'R', // the sender wants another match
};

struct typehello {
    std::string program; // the program's version
    uint64_t datahash;   // the levels and pictures a match reads
    std::string name;    // 1..16 printable characters
    uint8_t controller;  // 1 a person at the keyboard, 0 the CPU
    uint16_t version = netmsg_version;
};

struct typeinputs {
    uint8_t match;  // which match of the connection (rematches count up)
    uint32_t have;  // the receiver's frames whose inputs the sender holds (all before this)
    uint32_t frame; // the frame the sender plays next
    int16_t lag;    // the sender's last measure of how far it runs ahead of the receiver
    uint32_t from;  // the sender's inputs are given for the frames from..through-1
    uint32_t through;
    std::vector<typematchinput> bytes; // those frames' key bytes, in frame order
};

struct typenetmessage {
    netmsgkind kind;
    typehello hello;      // hello
    std::string reason;   // refuse
    uint8_t match = 0;    // start, ready, check, quit, rematch
    uint8_t side = 0;     // start: the board the receiver plays (0 left, 1 right)
    typematchstart start; // start
    typeinputs inputs;    // inputs
    uint32_t frame = 0;   // check
    uint64_t hash = 0;    // check
};

// The most frames one inputs message covers, and the most key bytes it carries.
constexpr uint32_t netmsg_maxframes = 1024;
constexpr size_t netmsg_maxbytes = 300;

std::vector<uint8_t> netmsg_writehello(const typehello &h);
std::vector<uint8_t> netmsg_writerefuse(const std::string &reason);
std::vector<uint8_t> netmsg_writestart(uint8_t match, uint8_t side, const typematchstart &start);
std::vector<uint8_t> netmsg_writeinputs(const typeinputs &in);
std::vector<uint8_t> netmsg_writecheck(uint8_t match, uint32_t frame, uint64_t hash);
// ready, quit, rematch: the kind and the match.
std::vector<uint8_t> netmsg_writeshort(netmsgkind kind, uint8_t match);

// Reads one message; false with *why when it is not one this program can take.
bool netmsg_read(const uint8_t *data, size_t size, typenetmessage *m, std::string *why);

// What two hellos disagree on, in words ("" when they can play): the protocol, the program's
// version, the data set.
std::string netmsg_differences(const typehello &mine, const typehello &theirs);

// A start a network match can be played from: two players' match, both boards on their fixed
// keys, every field in range; "" when it is, else what is wrong.
std::string netmsg_checkstart(const typematchstart &start);
