// Writes small well-formed region images into a directory, as seeds for fuzz_region: the
// fuzzer then mutates real pointers and texts instead of guessing the base address.
#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <vector>

#include "kvn32/region_writer.h"

// Builds two region images in memory and saves each as a file in the directory named on the
// command line. Each image is a byte vector sized by RegionWriter::SizeFor, and the writer over it
// must get the same station and message counts. main adds the records through the writer, and
// Write then stores the whole vector as it stands, replacing a file of that name. The directory
// has to exist already, since QFile makes none.
static bool Write(const char *dir, const char *name, const std::vector<uint8_t> &image) {
    QFile f(QString("%1/%2").arg(dir, name));
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(image.data()), qint64(image.size())) ==
               qint64(image.size());
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: region_seeds DIR\n");
        return 2;
    }
    bool ok = true;
    {
        std::vector<uint8_t> image(RegionWriter::SizeFor(3, 4));
        RegionWriter w(image.data(), image.size(), 3, 4);
        w.SetOwnStation("N0CALL-9", 51.5, -0.12);
        StationRecord *a = w.AddStation("G1ABC");
        w.MoveStation(a, 51.5, -0.1, 1000);
        RegionWriter::SetText(a->weather, "_220/004g005t077r000p000P000h50b09900");
        StationRecord *b = w.AddStation("G2DEF-9");
        w.MoveStation(b, 51.6, -0.2, 1000);
        w.AddStation("OBJ1");
        w.AddReceived("G1ABC", "N0CALL-9", "hello", "1", "12:00");
        w.AddReceived("G2DEF", "BLN1", "bulletin", "", "12:01");
        w.AddSent("N0CALL-9", "G1ABC", "hi", "1");
        ok = Write(argv[1], "three_stations", image) && ok;
    }
    {
        std::vector<uint8_t> image(RegionWriter::SizeFor(1, 1));
        RegionWriter w(image.data(), image.size(), 1, 1);
        w.SetOwnStation("N0CALL", 0, 0);
        w.AddStation("N0CALL");
        w.AddSent("N0CALL", "G1ABC", "x", "9");
        // Write stands to the left of &&, so this image is written even when the first one failed,
        // and ok still carries that failure into the exit status.
        ok = Write(argv[1], "one_station", image) && ok;
    }
    return ok ? 0 : 1;
}
