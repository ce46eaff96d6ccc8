#pragma once
// The index-profile text file that the index exports hand the host: the
// refractive-index profile of a device section on its mesh, as one or more
// blocks of values over two axes.
//
//   2
//   Index Data
//   <first axis name>;micrometer
//   <second axis name>;micrometer
//   N1 N2 0
//   N1 lines: positions along the first axis
//   N2 lines: positions along the second axis
//   per block, N1*N2 lines: the value at (i1, i2) on line i1*N2 + i2 of the
//   block (first axis outer, second axis inner)
//
// Numbers are written "%f" in the C locale. The count line holds no block
// count: a reader takes blocks of N1*N2 values until the file ends.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

struct TSIndexProfileAxis {
    // "Y-Axis", "Z-Axis", ...: the header line is Name + ";micrometer".
    std::string Name;
    // Coordinates in micrometres, one per mesh line.
    std::vector<double> Positions;
};

class TCIndexProfileWriter {
public:
    TCIndexProfileWriter() = default;
    ~TCIndexProfileWriter();
    TCIndexProfileWriter(const TCIndexProfileWriter&) = delete;
    TCIndexProfileWriter& operator=(const TCIndexProfileWriter&) = delete;

    // Opens the file (as a temporary beside it, see host/ResultFile.h) and
    // writes the header and the positions of both axes. False, with no file
    // written, when the file cannot be opened or a writer is already open.
    bool Open(const std::string& path, const TSIndexProfileAxis& first, const TSIndexProfileAxis& second);
    // Writes one block of values, first axis outer. False when the file did
    // not take the block, and with nothing written when no file is open or
    // the block does not hold N1*N2 values.
    bool WriteBlock(std::span<const double> values);
    // Closes the file; true when every write reached it, and only then does
    // the file replace one of its name. A closed writer closes nothing and
    // returns false.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::size_t firstCount_ = 0;
    std::size_t secondCount_ = 0;
    bool failed_ = false;
};
