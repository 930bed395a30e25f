#!/usr/bin/env python3
"""Writes a year of five-minute readings as the monitor logs them in a European time zone: the
clock changes in spring and autumn, a two-day outage, one line dated 2094 and a few damaged
lines. For trying the page as a user would, and for the README's pictures.

  year_log.py OUT [--zone Europe/Berlin] [--days 365] [--end 2024-12-15]
"""
import argparse
import datetime
import math
import random
from zoneinfo import ZoneInfo


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--zone", default="Europe/Berlin")
    parser.add_argument("--days", type=int, default=365)
    parser.add_argument("--end", default="2024-12-15")
    args = parser.parse_args()
    zone = ZoneInfo(args.zone)
    rng = random.Random(7)
    end = datetime.datetime.fromisoformat(args.end).replace(tzinfo=zone).astimezone(datetime.timezone.utc)
    start = end - datetime.timedelta(days=args.days)
    outage = (start + datetime.timedelta(days=args.days * 0.6),
              start + datetime.timedelta(days=args.days * 0.6 + 2))
    step = datetime.timedelta(minutes=5)
    weather_t = weather_p = weather_h = 0.0
    lines = []
    now = start
    while now <= end:
        if outage[0] <= now < outage[1]:
            now += step
            continue
        local = now.astimezone(zone)
        season = -math.cos(2 * math.pi * (local.timetuple().tm_yday - 15) / 365)
        daily = math.sin(2 * math.pi * (local.hour * 60 + local.minute - 540) / 1440)
        weather_t = weather_t * 0.998 + rng.gauss(0, 0.08)
        weather_p = weather_p * 0.999 + rng.gauss(0, 0.06)
        weather_h = weather_h * 0.997 + rng.gauss(0, 0.3)
        t = 9 + 9 * season + 4 * daily + weather_t * 3
        p = 1014 + weather_p * 4
        h = min(100.0, max(15.0, 72 - 14 * daily + weather_h * 3))
        lines.append(f"{local.day}/{local.month}/{local.year}:{local.hour}/{local.minute}:"
                     f"{t:.1f}:{p:.1f}:{h:.1f}")
        now += step
    # A line a crash cut off, a damaged one, and a reading from a clock gone wrong.
    third = len(lines) // 3
    lines[third] = lines[third][:14]
    lines[third + 5] = lines[third + 5].replace(":", ";", 2)
    lines.insert(2 * third, "14/3/2094:4/11:15.2:1012.3:60.0")
    with open(args.out, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


if __name__ == "__main__":
    main()
