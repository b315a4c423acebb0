#!/usr/bin/env bash
# Draws the program's own pictures (icons, folder bitmaps, start splash) with ImageMagick.
# The PNGs are kept in the source tree and compiled into the program as Qt resources; run this
# again only to change a picture.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
font="DejaVu-Sans-Bold"

# Program icon: a counting board (clipboard with ticked lines) on a rounded tile.
icon() {  # colour file
  convert -size 64x64 xc:none \
    -fill "$1" -draw "roundrectangle 1,1 62,62 12,12" \
    -fill "#f4f1e8" -stroke "#2b2b2b" -strokewidth 1 -draw "roundrectangle 14,10 50,56 3,3" \
    -fill "#9a9a9a" -stroke none -draw "roundrectangle 24,6 40,14 2,2" \
    -stroke "#2e8b3d" -strokewidth 3 -fill none \
    -draw "polyline 18,22 21,25 26,19" -draw "polyline 18,33 21,36 26,30" -draw "polyline 18,44 21,47 26,41" \
    -stroke "#505050" -strokewidth 2 \
    -draw "line 30,22 45,22" -draw "line 30,33 45,33" -draw "line 30,44 41,44" \
    "$2"
}
icon "#1f4e8c" icon110.png
icon "#2f6b3a" icon120.png

# Folder pictures: closed (27 x 20, for folder buttons) and open (32 x 32, for the folder chooser).
convert -size 27x20 xc:none -fill "#d9a520" -stroke "#7a5a10" -strokewidth 1 \
  -draw "polygon 1,4 9,4 11,6 25,6 25,18 1,18" -fill "#f2c94c" -draw "rectangle 1,8 25,18" folder200.png
convert -size 32x32 xc:none -fill "#d9a520" -stroke "#7a5a10" -strokewidth 1 \
  -draw "polygon 2,7 11,7 13,10 28,10 28,27 2,27" -fill "#f6d67a" -draw "polygon 6,14 31,14 27,27 2,27" folder130.png

# The small picker triangle (12 x 7): yellow, blue outline, on grey.
convert -size 12x7 xc:"#c0c0c0" -fill "#ffe14d" -stroke "#1d3f99" -strokewidth 1 \
  -draw "polygon 1,1 10,1 5,6" triangle2024.png

# Start splash (600 x 390): the program's name over shelves and a scanned code.
convert -size 600x390 gradient:"#203a68"-"#2d7d8c" \
  -fill "#ffffff22" -draw "rectangle 40,250 560,256" -draw "rectangle 40,320 560,326" \
  -fill "#e8c547" -draw "rectangle 60,206 100,250" -draw "rectangle 106,218 150,250" \
  -fill "#d9604c" -draw "rectangle 156,196 186,250" -draw "rectangle 192,212 240,250" \
  -fill "#7cc576" -draw "rectangle 60,276 120,320" -draw "rectangle 126,290 170,320" \
  -fill "#f0f0f0" -draw "rectangle 176,270 214,320" \
  -fill "#ffffff" -draw "roundrectangle 330,180 540,300 8,8" \
  -fill "#202020" \
  -draw "rectangle 350,200 353,260" -draw "rectangle 357,200 358,260" -draw "rectangle 362,200 366,260" \
  -draw "rectangle 370,200 371,260" -draw "rectangle 375,200 377,260" -draw "rectangle 382,200 386,260" \
  -draw "rectangle 390,200 391,260" -draw "rectangle 395,200 398,260" -draw "rectangle 402,200 403,260" \
  -draw "rectangle 407,200 411,260" -draw "rectangle 415,200 416,260" -draw "rectangle 420,200 423,260" \
  -draw "rectangle 427,200 428,260" -draw "rectangle 432,200 436,260" -draw "rectangle 440,200 441,260" \
  -draw "rectangle 445,200 448,260" -draw "rectangle 452,200 453,260" -draw "rectangle 457,200 461,260" \
  -draw "rectangle 465,200 466,260" -draw "rectangle 470,200 473,260" -draw "rectangle 477,200 478,260" \
  -draw "rectangle 482,200 486,260" -draw "rectangle 490,200 491,260" -draw "rectangle 495,200 498,260" \
  -draw "rectangle 502,200 503,260" -draw "rectangle 507,200 511,260" -draw "rectangle 515,200 518,260" \
  -fill "#d03030" -draw "rectangle 340,229 530,231" \
  -font "$font" -fill "#202020" -pointsize 14 -annotate +390+285 "4 711 042" \
  -font "$font" -fill "#ffffff" -pointsize 54 -annotate +40+100 "Korvan42" \
  -font "DejaVu-Sans" -fill "#dfe8f0" -pointsize 20 -annotate +42+138 "Inventur für den Einzelhandel" \
  -fill "#ffffff" -stroke "#ffffff" -strokewidth 2 -draw "line 42,150 330,150" \
  splash.png
