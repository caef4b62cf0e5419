// The CSV and KML writer as it was before the writers formatted numbers themselves:
// printf for every number, strftime for every time, the zone read anew for each. The
// output tests take it as the reference of every byte, the conversion bench as the
// writer to beat.
#ifndef ZENTRAV_TESTS_CONVERSION_REFERENCE_WRITER_H
#define ZENTRAV_TESTS_CONVERSION_REFERENCE_WRITER_H

#include <cstdio>

#include "ZentravComm.h"

namespace conversion_test {

// What MakeKmlContent writes in section 0 and in section 1.
void ReferencePlacemark(int index, int kind, const KmlPointRecord &record, FILE *stream);
void ReferenceCoordinates(int kind, const KmlPointRecord &record, FILE *stream);

// What ConvertBinFile writes for `kind` 0 (CSV) or 1 (KML) and family 0.
void ReferenceConversion(int kind, FILE *records, FILE *out);

// What MtkPktToNmea wrote before its numbers were formatted without printf
// (reference_nmea.cpp).
void ReferenceNmea(FILE *stream, LogPointRecord point, uint32_t mask);

} // namespace conversion_test

#endif
