#!/bin/sh
# Draws packaging/debian/korvel.png, the logo that xboard shows beside the
# engine's name: a knight on four squares and the name, 100x50 like the
# other engines' logos. Needs ImageMagick and the DejaVu fonts; run from the
# top of the tree. The PNG is kept in the tree, so a package build needs
# neither.
set -e
convert -size 100x50 xc:'#1f3b57' \
  -fill '#f0d9b5' -draw "rectangle 6,8 40,42" \
  -fill '#b58863' -draw "rectangle 23,8 40,25" -draw "rectangle 6,25 23,42" \
  -fill '#1f3b57' -stroke '#f0d9b5' -strokewidth 1 \
  -draw "polygon 14,38 33,38 31,34 29,30 31,22 28,16 24,13 23,11 21,14 17,18 14,23 16,25 19,23 21,25 17,29 15,34" \
  -stroke none -fill '#f0d9b5' -draw "circle 21,18 22,18" \
  -font DejaVu-Sans-Bold -pointsize 14 -draw "text 45,30 'Korvel'" \
  -depth 8 -strip -define png:exclude-chunks=date,time packaging/debian/korvel.png
