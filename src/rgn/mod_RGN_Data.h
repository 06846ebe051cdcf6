// mod_RGN_Data: the fifteen built-in shape definitions of the region sprite library
// and their pictures. The table storage, its loaded flag and LoadRGNData live in mod_RGN_Proc.
//
// Shape indices: 0 standing person, 1-12 crush frames, 13 dodging person, 14 tub.
#pragma once

#include "platform/win32/image.h"
#include "rgn/RGNShape.h"

// One fill routine per shape. Each writes the record's complete header (dwSize 32, iType
// RDH_RECTANGLES, nCount, nRgnSize, rcBound) and its nCount rectangles in banded order, and
// nothing else: the spare rectangle slots keep whatever they held (zero in the table).
void RGNData0(RGNShape& record);   // standing person: 37 rectangles, (7, 1, 25, 32), 220 pixels
void RGNData1(RGNShape& record);   // crush frame 1, head on the shoulders: 36, (7, 2, 25, 32), 218
void RGNData2(RGNShape& record);   // crush frame 2: as shape 1
void RGNData3(RGNShape& record);   // crush frame 3: as shape 1
void RGNData4(RGNShape& record);   // crush frame 4: as shape 0
void RGNData5(RGNShape& record);   // crush frame 5: as shape 0
void RGNData6(RGNShape& record);   // crush frame 6: as shape 0
void RGNData7(RGNShape& record);   // crouching: 29, (7, 5, 25, 32), 223
void RGNData8(RGNShape& record);   // lower crouch: 29, (7, 6, 25, 32), 224
void RGNData9(RGNShape& record);   // pressed wide: 25, (7, 10, 25, 32), 220
void RGNData10(RGNShape& record);  // a wide disc: 24, (7, 16, 25, 32), 174
void RGNData11(RGNShape& record);  // flattened: 16, (7, 19, 25, 32), 142
void RGNData12(RGNShape& record);  // a flat heap: 12, (6, 26, 25, 32), 75
void RGNData13(RGNShape& record);  // dodging person: 34, (7, 2, 28, 32), 209
void RGNData14(RGNShape& record);  // tub: 3, (6, 0, 25, 6), 102

// Calls the fill routine of shape `index` (0-14); any other index writes nothing.
void FillRGNShape(int index, RGNShape& record);

// The picture of shape `index`, the content of pPicture(index) of frm_RGN_Picture:
// 0-13: 32 x 32, black 0x000000 exactly on the shape's inside pixels, white 0xFFFFFF elsewhere;
// 14: the 32 x 6 tub, magenta 0xFF00FF background, grey 0x808080, silver 0xC0C0C0, white 0xFFFFFF.
// Any other index gives an empty bitmap (0 x 0).
win32::Bitmap RGNPicture(int index);
