// The history page: charts of temperature with dew point, pressure and humidity over the ranges
// and zooms the reader picks, drawn from the finest data that covers them; tables per day,
// month and year; records; all in the units the reader chose.
(function () {
  'use strict';
  // When the page's own work began (the data's parse included), for the benchmark.
  var scriptStartMs = performance.now();
  var data = JSON.parse(document.getElementById('history-data').textContent);
  if (data.latest == null) return;

  var T = 0, P = 1, H = 2, D = 3;
  var NAMES = ['Temperature', 'Pressure', 'Humidity', 'Dew point'];
  var COLORS = ['#d9480f', '#1c7ed6', '#2b8a3e', '#7048e8'];
  // The charts and the quantities each draws.
  var CHARTS = [
    { title: 'Temperature and dew point', quantities: [T, D], unitOf: T },
    { title: 'Sea-level pressure', quantities: [P], unitOf: P },
    { title: 'Humidity', quantities: [H], unitOf: H }
  ];
  var CHART_HEIGHT = 220;
  var MINUTES_PER_DAY = 1440;
  // A thinned view keeps each column's minimum and maximum; views of up to RAW_POINTS readings
  // draw every one.
  var COLUMNS = 2000;
  var RAW_POINTS = 12000;
  var SHORTEST_GAP = 60;
  var SHORTEST_VIEW = 60;
  var MAGNUS_B = 17.62, MAGNUS_C = 243.12;
  var UNITS = {
    C: { text: '\u00b0C', convert: function (v) { return v; }, decimals: 1, least: 4 },
    F: { text: '\u00b0F', convert: function (v) { return v * 9 / 5 + 32; }, decimals: 1, least: 6 },
    hPa: { text: 'hPa', convert: function (v) { return v; }, decimals: 1, least: 4 },
    inHg: { text: 'inHg', convert: function (v) { return v / 33.8639; }, decimals: 2, least: 0.12 },
    mmHg: { text: 'mmHg', convert: function (v) { return v * 0.750062; }, decimals: 1, least: 3 },
    pct: { text: '%', convert: function (v) { return v; }, decimals: 1, least: 4 }
  };
  var STORE_KEY = 'barovane-units';

  var units = { t: 'C', p: 'hPa' };
  try {
    var stored = JSON.parse(localStorage.getItem(STORE_KEY) || '{}');
    if (stored.t in { C: 1, F: 1 }) units.t = stored.t;
    if (stored.p in { hPa: 1, inHg: 1, mmHg: 1 }) units.p = stored.p;
  } catch (e) { /* no storage (private window): the defaults */ }

  function unitOf(q) { return UNITS[q === P ? units.p : q === H ? 'pct' : units.t]; }

  // One quantity's figure in the chosen unit, fixed decimals, no grouping; "-0.0" reads "0.0".
  function figure(q, v) {
    return v == null || !isFinite(v) ? '\u2013' : shown(q, unitOf(q).convert(v));
  }
  // A value already in the chosen unit (the charts hold converted values).
  function shown(q, v) {
    if (v == null || !isFinite(v)) return '\u2013';
    var text = v.toFixed(unitOf(q).decimals);
    return /^-[0.]*$/.test(text) ? text.substring(1) : text;
  }
  function withUnit(q, v) { return figure(q, v) + ' ' + unitOf(q).text; }

  // ---- times: the charts run on real time (UTC minutes); the log's clock is shown.
  var offsets = data.offsets;
  function offsetAt(utc) {
    var lo = 0, hi = offsets.length - 1, found = offsets.length ? offsets[0][1] : 0;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (offsets[mid][0] <= utc) { found = offsets[mid][1]; lo = mid + 1; } else hi = mid - 1;
    }
    return found;
  }
  function localOf(utc) { return utc + offsetAt(utc); }
  function pad2(n) { return n < 10 ? '0' + n : String(n); }
  // Local minutes are the log's wall-clock times counted as if in UTC.
  function clockOf(d) { return d.getUTCHours() + ':' + pad2(d.getUTCMinutes()); }
  function dateOf(d) { return d.getUTCDate() + '/' + (d.getUTCMonth() + 1) + '/' + d.getUTCFullYear(); }
  function localDate(minute) { return new Date(minute * 60000); }
  function dateText(minute) { return dateOf(localDate(minute)); }
  function dateTimeText(minute) { var d = localDate(minute); return dateOf(d) + ' ' + clockOf(d); }
  function dayMonth(minute) { var d = localDate(minute); return d.getUTCDate() + '/' + (d.getUTCMonth() + 1); }

  // ---- the packed series: base64 of unsigned LEB128 numbers, signed ones zigzagged. The
  // single bytes among them (flags, minutes) are below 128, so they read as numbers too.
  function numbers(text) {
    var bytes = atob(text), out = new Float64Array(bytes.length), n = 0, value = 0, scale = 1;
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes.charCodeAt(i);
      value += (b & 127) * scale;
      if (b & 128) { scale *= 128; continue; }
      out[n++] = value;
      value = 0;
      scale = 1;
    }
    return out.subarray(0, n);
  }
  function signed(v) { return v % 2 ? -(v + 1) / 2 : v / 2; }
  function dewPoint(t, h) {
    if (!(h > 0) || h > 100 || t <= -MAGNUS_C) return null;
    var g = Math.log(h / 100) + MAGNUS_B * t / (MAGNUS_C + t);
    return Math.round(MAGNUS_C * g / (MAGNUS_B - g) * 10) / 10;
  }
  // Per quantity: ascending times (UTC minutes) and values, null where there is none.
  function emptySeries() { return [0, 1, 2, 3].map(function () { return { x: [], y: [] }; }); }
  var raw = emptySeries();
  (function () {
    var u = numbers(data.raw), at = 0, utc = 0, v = [0, 0, 0];
    while (at + 4 <= u.length) {
      utc += signed(u[at++]);
      for (var q = 0; q < 3; q++) {
        v[q] += signed(u[at++]);
        raw[q].x.push(utc);
        raw[q].y.push(v[q] / 10);
      }
      var dew = dewPoint(v[0] / 10, v[2] / 10);
      if (dew != null) { raw[D].x.push(utc); raw[D].y.push(dew); }
    }
  })();
  // Each hour gives two points a quantity: its minimum and its maximum, each at its own time.
  // Unpacked when a view first needs them: the page opens on the readings kept whole.
  var hourSeries = null;
  function hours() {
    if (hourSeries) return hourSeries;
    hourSeries = emptySeries();
    var u = numbers(data.hours), at = 0, hour = 0, lows = [0, 0, 0, 0];
    while (at + 2 <= u.length) {
      hour += signed(u[at++]);
      var present = u[at++];
      for (var q = 0; q < 4; q++) {
        if (!(present & (1 << q))) continue;
        var minAt = u[at++], maxAt = u[at++];
        lows[q] += signed(u[at++]);
        var low = lows[q], high = low + u[at++], s = hourSeries[q];
        var first = minAt <= maxAt ? [minAt, low] : [maxAt, high];
        var second = minAt <= maxAt ? [maxAt, high] : [minAt, low];
        s.x.push(hour * 60 + first[0]); s.y.push(first[1] / 10);
        if (minAt !== maxAt) { s.x.push(hour * 60 + second[0]); s.y.push(second[1] / 10); }
      }
    }
    return hourSeries;
  }
  // The readings kept whole cover the real time after this.
  var rawFrom = raw[T].x.length ? Math.min(raw[T].x[0], data.end - 31 * MINUTES_PER_DAY) : Infinity;

  function lowerBound(xs, v) {
    var lo = 0, hi = xs.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (xs[mid] < v) lo = mid + 1; else hi = mid; }
    return lo;
  }

  // The points of one quantity for the view a..b (UTC minutes), one beyond each edge so lines
  // reach it, thinned to the columns' extremes, with a break (null) across every long pause.
  function pointsFor(q, a, b) {
    var source = a >= rawFrom ? raw[q] : hours()[q];
    var lo = Math.max(0, lowerBound(source.x, a) - 1);
    var hi = Math.min(source.x.length, lowerBound(source.x, b + 1) + 1);
    var limit = source === raw[q] ? RAW_POINTS : 2 * COLUMNS;
    var step = Math.max(data.step, source === raw[q] ? 0 : 60);
    var out = { x: [], y: [] };
    if (hi - lo > limit) {
      var width = (b - a) / COLUMNS;
      step = Math.max(step, width);
      var i = lo;
      while (i < hi) {
        var column = Math.floor((source.x[i] - a) / width);
        var min = i, max = i;
        for (i++; i < hi && Math.floor((source.x[i] - a) / width) === column; i++) {
          if (source.y[i] < source.y[min]) min = i;
          if (source.y[i] > source.y[max]) max = i;
        }
        var firstAt = Math.min(min, max), lastAt = Math.max(min, max);
        out.x.push(source.x[firstAt]); out.y.push(source.y[firstAt]);
        if (lastAt !== firstAt) { out.x.push(source.x[lastAt]); out.y.push(source.y[lastAt]); }
      }
    } else {
      out.x = source.x.slice(lo, hi);
      out.y = source.y.slice(lo, hi);
    }
    var gap = Math.max(SHORTEST_GAP, 5 * data.step, 2 * step + 1);
    var broken = { x: [], y: [] };
    for (var k = 0; k < out.x.length; k++) {
      if (k > 0 && out.x[k] - out.x[k - 1] > gap) {
        broken.x.push((out.x[k] + out.x[k - 1]) / 2);
        broken.y.push(null);
      }
      broken.x.push(out.x[k]);
      broken.y.push(out.y[k]);
    }
    return broken;
  }

  // uPlot's aligned data for a chart: the union of its series' times (seconds); a series has
  // no point (undefined, bridged) at another's time, and a break (null) only at its own.
  function chartData(chart, a, b) {
    var parts = chart.quantities.map(function (q) { return pointsFor(q, a, b); });
    var convert = unitOf(chart.unitOf).convert;
    var xs = [], ys = parts.map(function () { return []; }), at = parts.map(function () { return 0; });
    for (;;) {
      var next = Infinity;
      parts.forEach(function (p, s) { if (at[s] < p.x.length && p.x[at[s]] < next) next = p.x[at[s]]; });
      if (next === Infinity) break;
      xs.push(next * 60);
      parts.forEach(function (p, s) {
        if (at[s] < p.x.length && p.x[at[s]] === next) {
          var v = p.y[at[s]++];
          ys[s].push(v === null ? null : convert(v));
        } else {
          ys[s].push(undefined);
        }
      });
    }
    return [xs].concat(ys);
  }

  // ---- state
  var ranges = data.ranges.map(function (r) {
    // A range longer than the log shows the log.
    var start = r[2] > 0 ? Math.max(data.end - r[2], data.first) : data.first;
    return { key: r[0], label: r[1], start: start, end: data.end };
  });
  var state = { range: data.initial, view: null, draws: 0, firstDrawMs: null, zoomed: false };
  var charts = [];

  // At least an hour, centred on what there is.
  function viewOf(a, b) {
    if (b - a < SHORTEST_VIEW) {
      var middle = (a + b) / 2;
      return { a: middle - SHORTEST_VIEW / 2, b: middle + SHORTEST_VIEW / 2 };
    }
    return { a: a, b: b };
  }

  function show(view, zoomed) {
    state.view = view;
    state.zoomed = zoomed;
    document.getElementById('whole-range').hidden = !zoomed;
    charts.forEach(function (u, i) {
      u.setData(chartData(CHARTS[i], view.a, view.b));
    });
  }

  function showRange(index) {
    state.range = index;
    var r = ranges[index];
    show(viewOf(r.start, r.end), false);
    var buttons = document.querySelectorAll('#ranges button');
    for (var b = 0; b < buttons.length; b++) buttons[b].setAttribute('aria-pressed', String(b === index));
    fillDays();
  }

  function zoomTo(minSeconds, maxSeconds) {
    var a = minSeconds / 60, b = maxSeconds / 60;
    if (!(b > a)) return;
    show(viewOf(a, b), true);
  }

  // ---- charts
  function xTicks(u, splits, axisIndex, space, step) {
    return splits.map(function (v) {
      if (v == null) return null;
      var local = localOf(v / 60), d = localDate(local);
      if (step >= 28 * 86400) return (d.getUTCMonth() + 1) + '/' + d.getUTCFullYear();
      if (step >= 86400) return dayMonth(local);
      if (d.getUTCHours() === 0 && d.getUTCMinutes() === 0) return clockOf(d) + '\n' + dayMonth(local);
      return clockOf(d);
    });
  }

  function onDraw() {
    state.draws++;
    if (state.firstDrawMs === null && state.draws >= charts.length) {
      // Milliseconds from navigation start until all charts drew once (the benchmark reads it).
      state.firstDrawMs = performance.now();
      document.body.setAttribute('data-drawn-ms', state.firstDrawMs.toFixed(0));
      // The page's own part of it: from its script's start (the browser's start and the
      // file's loading left out).
      document.body.setAttribute('data-script-ms', (state.firstDrawMs - scriptStartMs).toFixed(0));
    }
  }

  function onSelect(u) {
    if (u.select.width <= 0) return;
    var min = u.posToVal(u.select.left, 'x');
    var max = u.posToVal(u.select.left + u.select.width, 'x');
    u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
    zoomTo(min, max);
  }

  function makeChart(chart, target, width) {
    var series = [{ value: function () { return ''; } }];
    chart.quantities.forEach(function (q) {
      series.push({
        label: NAMES[q], stroke: COLORS[q], width: q === D ? 1 : 1.5,
        // Each value with the time it belongs to, not the cursor's.
        value: function (u, v, s, idx) {
          if (v == null || idx == null) return '\u2013';
          return shown(q, v) + ' ' + unitOf(q).text + ' at ' +
            dateTimeText(localOf(u.data[0][idx] / 60));
        }
      });
    });
    var opts = {
      width: width,
      height: CHART_HEIGHT,
      title: chart.title,
      tzDate: function (ts) { return uPlot.tzDate(new Date((ts + offsetAt(ts / 60) * 60) * 1000), 'Etc/UTC'); },
      scales: {
        x: { time: true, range: function () { return [state.view.a * 60, state.view.b * 60]; } },
        y: {
          range: function (u, min, max) {
            var least = unitOf(chart.unitOf).least;
            if (min == null) return [0, least];
            if (max - min < least) { var mid = (min + max) / 2; return [mid - least / 2, mid + least / 2]; }
            var pad = (max - min) * 0.05;
            return [min - pad, max + pad];
          }
        }
      },
      cursor: {
        sync: { key: 'barovane' },
        // Next to a break the legend shows the nearest reading, with its own time.
        hover: { skip: [null, undefined] },
        drag: { x: true, y: false, setScale: false },
        bind: {
          dblclick: function () { return function () { showRange(state.range); return null; }; }
        }
      },
      legend: { live: true },
      axes: [
        { values: xTicks, space: 60 },
        {
          values: function (u, splits) {
            return splits.map(function (v) { return shown(chart.unitOf, v); });
          },
          incrs: function () {
            var steps = [], least = unitOf(chart.unitOf).decimals === 2 ? 0.01 : 0.1;
            for (var scale = least; scale < 1e6; scale *= 10) steps.push(scale, 2 * scale, 5 * scale);
            return steps;
          }(),
          size: 60
        }
      ],
      series: series,
      hooks: { draw: [onDraw], setSelect: [onSelect] }
    };
    var u = new uPlot(opts, chartData(chart, state.view.a, state.view.b), target);
    touchControls(u);
    return u;
  }

  // Touch: a tap shows the values under it, a sideways swipe zooms to the span swiped, a
  // double tap shows the whole range again; an upright swipe still scrolls the page.
  function touchControls(u) {
    var over = u.over, start = null, sideways = false, lastTap = 0;
    function xIn(touch) { return touch.clientX - over.getBoundingClientRect().left; }
    function yIn(touch) { return touch.clientY - over.getBoundingClientRect().top; }
    over.addEventListener('touchstart', function (e) {
      if (e.touches.length !== 1) { start = null; return; }
      start = { x: xIn(e.touches[0]), y: yIn(e.touches[0]) };
      sideways = false;
    }, { passive: true });
    over.addEventListener('touchmove', function (e) {
      if (!start || e.touches.length !== 1) return;
      var x = xIn(e.touches[0]), y = yIn(e.touches[0]);
      if (!sideways && Math.abs(x - start.x) > 10 && Math.abs(x - start.x) > Math.abs(y - start.y)) sideways = true;
      if (!sideways) return;
      e.preventDefault();
      var left = Math.max(0, Math.min(start.x, x)), right = Math.min(over.clientWidth, Math.max(start.x, x));
      u.setSelect({ left: left, width: right - left, top: 0, height: over.clientHeight }, false);
    }, { passive: false });
    over.addEventListener('touchend', function (e) {
      if (!start) return;
      var touch = e.changedTouches[0], x = xIn(touch), y = yIn(touch);
      if (sideways) {
        var left = Math.max(0, Math.min(start.x, x)), right = Math.min(over.clientWidth, Math.max(start.x, x));
        u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
        if (right - left > 10) zoomTo(u.posToVal(left, 'x'), u.posToVal(right, 'x'));
      } else {
        var now = Date.now();
        if (now - lastTap < 350 && state.zoomed) showRange(state.range);
        else u.setCursor({ left: x, top: y });
        lastTap = now;
      }
      start = null;
      sideways = false;
    });
  }

  // ---- tables
  function cell(row, text, tag, title) {
    var c = document.createElement(tag || 'td');
    c.textContent = text;
    if (title) c.title = title;
    row.appendChild(c);
    return c;
  }
  // A period row: [key, (flag,) count, then per quantity min, minAt, max, maxAt, mean].
  function extremesOf(row, offset, q) {
    var at = offset + q * 5;
    return { min: row[at], minAt: row[at + 1], max: row[at + 2], maxAt: row[at + 3], mean: row[at + 4] };
  }
  var TABLE_ORDER = [T, D, P, H];

  function tableHead(table, first, columns, last) {
    table.textContent = '';
    var head = table.createTHead(), top = head.insertRow(), sub = head.insertRow();
    cell(top, first, 'th').rowSpan = 2;
    TABLE_ORDER.forEach(function (q) {
      cell(top, NAMES[q] + ' (' + unitOf(q).text + ')', 'th').colSpan = columns.length;
      columns.forEach(function (n) { cell(sub, n, 'th'); });
    });
    if (last) cell(top, last, 'th').rowSpan = 2;
    return table.createTBody();
  }

  // Whole calendar days of the shown range, newest first; a day the log covers in part is marked.
  function fillDays() {
    var table = document.getElementById('days'), note = document.getElementById('days-note');
    var r = ranges[state.range];
    table.parentNode.hidden = r.key === 'all';
    if (r.key === 'all') {
      note.textContent = 'For the whole log, see the month and year summaries below.';
      return;
    }
    var from = Math.floor(localOf(r.start) / MINUTES_PER_DAY);
    var body = tableHead(table, 'Day', ['min', 'max', 'mean'], 'Readings');
    var partial = false;
    for (var i = data.days.length - 1; i >= 0; i--) {
      var d = data.days[i];
      if (d[0] < from) break;
      var row = body.insertRow();
      var head = cell(row, dateText(d[0] * MINUTES_PER_DAY) + (d[1] ? ' *' : ''), 'th');
      if (d[1]) { row.className = 'partial'; head.title = 'the log covers only part of this day'; partial = true; }
      TABLE_ORDER.forEach(function (q) {
        var e = extremesOf(d, 3, q);
        cell(row, figure(q, e.min), 'td', e.min == null ? '' : dateTimeText(e.minAt));
        cell(row, figure(q, e.max), 'td', e.max == null ? '' : dateTimeText(e.maxAt));
        cell(row, figure(q, e.mean));
      });
      cell(row, String(d[2]));
    }
    note.textContent = partial ? '* The log covers only part of this day: its figures are of the readings there are.' : '';
  }

  var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  function fillPeriods(id, rows, label, when) {
    var body = tableHead(document.getElementById(id), label === 'Month' ? 'Month' : 'Year', ['min', 'max', 'mean'], 'Readings');
    for (var i = rows.length - 1; i >= 0; i--) {
      var p = rows[i], row = body.insertRow();
      cell(row, label === 'Month' ? MONTHS[p[0] % 12] + ' ' + Math.floor(p[0] / 12) : String(p[0]), 'th');
      TABLE_ORDER.forEach(function (q) {
        var e = extremesOf(p, 2, q);
        cell(row, e.min == null ? '\u2013' : figure(q, e.min) + ' (' + when(e.minAt) + ')', 'td', e.min == null ? '' : dateTimeText(e.minAt));
        cell(row, e.max == null ? '\u2013' : figure(q, e.max) + ' (' + when(e.maxAt) + ')', 'td', e.max == null ? '' : dateTimeText(e.maxAt));
        cell(row, figure(q, e.mean));
      });
      cell(row, String(p[1]));
    }
  }

  // Highest and lowest of each quantity today, this month, this year and in the whole log.
  function fillRecords() {
    var latestDay = Math.floor(data.latest[0] / MINUTES_PER_DAY);
    var d = localDate(data.latest[0]);
    var monthKey = d.getUTCFullYear() * 12 + d.getUTCMonth(), yearKey = d.getUTCFullYear();
    function find(rows, key) { for (var i = rows.length - 1; i >= 0; i--) if (rows[i][0] === key) return rows[i]; return null; }
    var periods = [
      { label: 'Today', row: find(data.days, latestDay), offset: 3 },
      { label: 'This month', row: find(data.months, monthKey), offset: 2 },
      { label: 'This year', row: find(data.years, yearKey), offset: 2 },
      { label: 'Whole log', rows: data.years, offset: 2 }
    ];
    function extremes(p, q) {
      if (p.row) return extremesOf(p.row, p.offset, q);
      var best = { min: null, max: null };
      p.rows.forEach(function (row) {
        var e = extremesOf(row, 2, q);
        if (e.min != null && (best.min == null || e.min < best.min)) { best.min = e.min; best.minAt = e.minAt; }
        if (e.max != null && (best.max == null || e.max > best.max)) { best.max = e.max; best.maxAt = e.maxAt; }
      });
      return best;
    }
    var table = document.getElementById('records');
    table.textContent = '';
    var top = table.createTHead().insertRow();
    cell(top, '', 'th');
    periods.forEach(function (p) { cell(top, p.label, 'th'); });
    var body = table.createTBody();
    TABLE_ORDER.forEach(function (q) {
      [['Highest', 'max'], ['Lowest', 'min']].forEach(function (kind) {
        var row = body.insertRow();
        cell(row, kind[0] + ' ' + NAMES[q].toLowerCase(), 'th');
        periods.forEach(function (p) {
          var e = extremes(p, q), v = e[kind[1]];
          var c = cell(row, v == null ? '\u2013' : withUnit(q, v));
          if (v != null) { c.appendChild(document.createElement('br')); cell(c, dateTimeText(e[kind[1] + 'At']), 'small'); }
        });
      });
    });
  }

  // The latest reading and the tendency in the chosen units.
  function fillLatest() {
    var l = data.latest, p = document.getElementById('latest');
    p.textContent = 'Latest reading ';
    cell(p, dateTimeText(l[0]), 'b');
    p.appendChild(document.createTextNode(': '));
    cell(p, withUnit(T, l[1]), 'span').className = 't';
    if (l[4] != null) {
      p.appendChild(document.createTextNode(' (dew point '));
      cell(p, withUnit(D, l[4]), 'span').className = 'd';
      p.appendChild(document.createTextNode(')'));
    }
    p.appendChild(document.createTextNode(', '));
    cell(p, withUnit(P, l[2]), 'span').className = 'p';
    p.appendChild(document.createTextNode(', '));
    cell(p, withUnit(H, l[3]), 'span').className = 'h';
    var delta = document.querySelector('#tendency .delta');
    if (delta && data.tendency) {
      var tenths = data.tendency[0], size = Math.abs(tenths) / 10;
      var u = UNITS[units.p];
      delta.textContent = (tenths < 0 ? '\u2212' : tenths > 0 ? '+' : '') + u.convert(size).toFixed(units.p === 'inHg' ? 2 : 1) + ' ' + u.text;
    }
  }

  function fillAll() {
    fillLatest();
    fillDays();
    fillRecords();
    fillPeriods('months', data.months, 'Month', function (m) { return dayMonth(m); });
    fillPeriods('years', data.years, 'Year', function (m) { return dayMonth(m); });
  }

  function chartWidth() { return Math.max(280, document.getElementById('charts').clientWidth); }

  function build() {
    var nav = document.getElementById('ranges');
    ranges.forEach(function (r, i) {
      var button = document.createElement('button');
      button.type = 'button';
      button.textContent = r.label;
      button.addEventListener('click', function () { showRange(i); });
      nav.appendChild(button);
    });
    var whole = document.createElement('button');
    whole.type = 'button';
    whole.id = 'whole-range';
    whole.textContent = 'Whole range';
    whole.hidden = true;
    whole.addEventListener('click', function () { showRange(state.range); });
    nav.appendChild(whole);
    var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
    document.querySelector('.hint').textContent = coarse ?
      'Tap a chart to see its values; swipe sideways across it to zoom in; double-tap or \u201cWhole range\u201d to zoom out.' :
      'Drag across a chart to zoom in; double-click to see the whole range again.';

    ['t', 'p'].forEach(function (key) {
      var select = document.getElementById('unit-' + key);
      select.value = units[key];
      select.addEventListener('change', function () {
        units[key] = select.value;
        try { localStorage.setItem(STORE_KEY, JSON.stringify(units)); } catch (e) { /* not kept */ }
        show(state.view, state.zoomed);
        fillAll();
      });
    });

    var r = ranges[state.range];
    state.view = viewOf(r.start, r.end);
    var holder = document.getElementById('charts');
    var width = chartWidth();
    CHARTS.forEach(function (chart) {
      var div = document.createElement('div');
      holder.appendChild(div);
      charts.push(makeChart(chart, div, width));
    });
    showRange(state.range);
    fillAll();
    window.addEventListener('resize', function () {
      var w = chartWidth();
      charts.forEach(function (c) { c.setSize({ width: w, height: CHART_HEIGHT }); });
    });
  }

  build();
  // The page's state and charts for scripts run on it from outside (a browser test, a bookmarklet).
  window.barovanePage = { state: state, charts: charts, ranges: ranges, showRange: showRange, zoomTo: zoomTo };
})();
