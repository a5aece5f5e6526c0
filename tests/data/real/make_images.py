"""Draws the two pictures that report.fodt links: a small bar chart with a
transparent background (PNG) and a colour gradient (JPEG)."""
import sys
from pathlib import Path

from PIL import Image, ImageDraw

out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(".")

chart = Image.new("RGBA", (64, 48), (0, 0, 0, 0))
draw = ImageDraw.Draw(chart)
for i, height in enumerate((30, 26, 40)):
    draw.rectangle((6 + i * 20, 46 - height, 18 + i * 20, 46), fill=(40 + 60 * i, 90, 200 - 50 * i, 255))
draw.line((2, 46, 62, 46), fill=(0, 0, 0, 255))
chart.save(out / "chart.png", optimize=True)

photo = Image.new("RGB", (80, 60))
photo.putdata([(x * 3, y * 4, 255 - x * 2 - y) for y in range(60) for x in range(80)])
photo.save(out / "photo.jpg", quality=80)
