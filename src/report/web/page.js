// The history page: three synchronised uPlot charts over the ranges the program wrote into
// #history-data, a table per day, and a self-test (#selftest) for the browser test.
(function () {
  'use strict';
  var QUANTITIES = [
    { key: 't', title: 'Temperature', unit: '\u00b0C', color: '#d9480f' },
    { key: 'p', title: 'Sea-level pressure', unit: 'hPa', color: '#1c7ed6' },
    { key: 'h', title: 'Humidity', unit: '%', color: '#2b8a3e' }
  ];
  var CHART_HEIGHT = 220;
  var SECONDS_PER_MINUTE = 60;
  var SECONDS_PER_DAY = 86400;
  // Steps a tick may take: whole tenths at most, so one decimal never repeats a label.
  var VALUE_STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];

  var data = JSON.parse(document.getElementById('history-data').textContent);
  var ranges = data.ranges;
  var charts = [];
  var state = { range: data.initial, level: data.initial, draws: 0, firstDrawMs: null };

  // One decimal, no grouping; "-0.0" reads as "0.0".
  function fixed1(v) {
    if (v == null || !isFinite(v)) return '\u2013';
    var text = v.toFixed(1);
    return text === '-0.0' ? '0.0' : text;
  }
  function pad2(n) { return n < 10 ? '0' + n : String(n); }
  // Times are the log's wall-clock times encoded as UTC: read them back in UTC.
  function dayMonth(d) { return d.getUTCDate() + '/' + (d.getUTCMonth() + 1); }
  function dateText(d) { return dayMonth(d) + '/' + d.getUTCFullYear(); }
  function timeText(d) { return d.getUTCHours() + ':' + pad2(d.getUTCMinutes()); }
  function dateTimeText(seconds) {
    var d = new Date(seconds * 1000);
    return dateText(d) + ' ' + timeText(d);
  }

  function xTicks(u, splits, axisIndex, space, step) {
    return splits.map(function (v) {
      if (v == null) return null;
      var d = new Date(v * 1000);
      if (step >= 28 * SECONDS_PER_DAY) return (d.getUTCMonth() + 1) + '/' + d.getUTCFullYear();
      if (step >= SECONDS_PER_DAY) return dayMonth(d);
      if (d.getUTCHours() === 0 && d.getUTCMinutes() === 0) return timeText(d) + '\n' + dayMonth(d);
      return timeText(d);
    });
  }

  // uPlot's aligned data for one range: x in seconds, then one series.
  function seriesData(level, key) {
    var r = ranges[level];
    var cache = r.cache || (r.cache = { x: r.x.map(function (m) { return m * SECONDS_PER_MINUTE; }) });
    return [cache.x, r[key]];
  }

  function onDraw() {
    state.draws++;
    if (state.firstDrawMs === null && state.draws >= charts.length) {
      // Milliseconds from navigation start until all charts drew once (the benchmark reads it).
      state.firstDrawMs = performance.now();
      document.body.setAttribute('data-drawn-ms', state.firstDrawMs.toFixed(0));
    }
  }

  // A drag selects a time span; every chart zooms to it, drawing from the finest range that
  // still covers it (the last 24 hours are kept at full detail).
  function onSelect(u) {
    if (u.select.width <= 0) return;
    var min = u.posToVal(u.select.left, 'x');
    var max = u.posToVal(u.select.left + u.select.width, 'x');
    u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
    zoomTo(min, max);
  }

  function zoomTo(min, max) {
    var level = state.range;
    for (var k = 0; k < state.range; k++) {
      if (ranges[k].x.length > 0 && ranges[k].start * SECONDS_PER_MINUTE <= min) {
        level = k;
        break;
      }
    }
    charts.forEach(function (c, i) {
      if (level !== state.level) c.setData(seriesData(level, QUANTITIES[i].key), false);
      c.setScale('x', { min: min, max: max });
    });
    state.level = level;
  }

  function makeChart(q, target, width) {
    var opts = {
      width: width,
      height: CHART_HEIGHT,
      title: q.title + ' (' + q.unit + ')',
      tzDate: function (ts) { return uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'); },
      scales: { x: { time: true } },
      cursor: {
        sync: { key: 'barovane' },
        drag: { x: true, y: false, setScale: false },
        bind: {
          dblclick: function () {
            return function () { showRange(state.range); return null; };
          }
        }
      },
      legend: { live: true },
      axes: [
        { values: xTicks, space: 60 },
        { values: function (u, splits) { return splits.map(fixed1); }, incrs: VALUE_STEPS, size: 60 }
      ],
      series: [
        { value: function (u, v) { return v == null ? '\u2013' : dateTimeText(v); } },
        { label: q.title, stroke: q.color, width: 1.5, value: function (u, v) { return v == null ? '\u2013' : fixed1(v) + ' ' + q.unit; } }
      ],
      hooks: { draw: [onDraw], setSelect: [onSelect] }
    };
    return new uPlot(opts, seriesData(state.level, q.key), target);
  }

  function cell(row, text, tag) {
    var c = document.createElement(tag || 'td');
    c.textContent = text;
    row.appendChild(c);
    return c;
  }

  // Newest day first; min, max and mean of each quantity, and the number of readings.
  function fillDays() {
    var table = document.getElementById('days');
    table.textContent = '';
    var head = table.createTHead();
    var top = head.insertRow();
    cell(top, 'Day', 'th').rowSpan = 2;
    QUANTITIES.forEach(function (q) { cell(top, q.title + ' (' + q.unit + ')', 'th').colSpan = 3; });
    cell(top, 'Readings', 'th').rowSpan = 2;
    var sub = head.insertRow();
    QUANTITIES.forEach(function () { ['min', 'max', 'mean'].forEach(function (n) { cell(sub, n, 'th'); }); });
    var body = table.createTBody();
    var days = ranges[state.range].days;
    if (days.length === 0) {
      cell(body.insertRow(), 'No readings.').colSpan = 11;
      return;
    }
    for (var i = days.length - 1; i >= 0; i--) {
      var d = days[i];
      var row = body.insertRow();
      cell(row, dateText(new Date(d[0] * SECONDS_PER_DAY * 1000)), 'th');
      for (var j = 1; j <= 9; j++) cell(row, fixed1(d[j]));
      cell(row, String(d[10]));
    }
  }

  function showRange(index) {
    state.range = index;
    state.level = index;
    charts.forEach(function (c, i) { c.setData(seriesData(index, QUANTITIES[i].key)); });
    var buttons = document.querySelectorAll('#ranges button');
    for (var b = 0; b < buttons.length; b++)
      buttons[b].setAttribute('aria-pressed', String(b === index));
    fillDays();
  }

  function chartWidth() {
    return Math.max(320, document.getElementById('charts').clientWidth);
  }

  function build() {
    var nav = document.getElementById('ranges');
    ranges.forEach(function (r, i) {
      var button = document.createElement('button');
      button.type = 'button';
      button.textContent = r.label;
      button.title = r.count + ' readings';
      button.addEventListener('click', function () { showRange(i); });
      nav.appendChild(button);
    });
    var holder = document.getElementById('charts');
    var width = chartWidth();
    QUANTITIES.forEach(function (q) {
      var div = document.createElement('div');
      holder.appendChild(div);
      charts.push(makeChart(q, div, width));
    });
    showRange(state.range);
    window.addEventListener('resize', function () {
      var w = chartWidth();
      charts.forEach(function (c) { c.setSize({ width: w, height: CHART_HEIGHT }); });
    });
  }

  // Pixels of the series' own colour on a chart's canvas: the line really drew.
  function linePixels(u, color) {
    var ctx = u.ctx;
    var img = ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;
    var r = parseInt(color.substr(1, 2), 16), g = parseInt(color.substr(3, 2), 16), b = parseInt(color.substr(5, 2), 16);
    var count = 0, inked = 0;
    for (var i = 0; i < img.length; i += 4) {
      if (img[i + 3] === 0) continue;
      inked++;
      if (Math.abs(img[i] - r) + Math.abs(img[i + 1] - g) + Math.abs(img[i + 2] - b) < 60 && img[i + 3] > 200) count++;
    }
    return { line: count, inked: inked };
  }

  function tableRows() {
    var rows = document.querySelectorAll('#days tbody tr');
    return Array.prototype.map.call(rows, function (row) {
      return Array.prototype.map.call(row.cells, function (c) { return c.textContent; });
    });
  }

  function textOf(id) {
    var e = document.getElementById(id);
    return e ? e.textContent : null;
  }

  // Written into <pre id="selftest"> once the charts drew, for the headless browser to read.
  function selftest() {
    var initial = state.range;
    var result = { renderMs: state.firstDrawMs, initial: ranges[initial].key, ranges: {} };
    result.charts = charts.map(function (u, i) {
      var pixels = linePixels(u, QUANTITIES[i].color);
      return { title: QUANTITIES[i].title, points: u.data[0].length, linePixels: pixels.line, inked: pixels.inked };
    });
    result.days = tableRows();
    ranges.forEach(function (r, i) {
      showRange(i);
      result.ranges[r.key] = { points: charts[0].data[0].length, days: tableRows().length };
    });
    showRange(initial);
    // Drag across the last tenth of the first chart, as a mouse would: all charts must zoom to
    // it and draw from the full-detail range. uPlot applies a new scale at its next commit.
    var start = ranges[initial].start * SECONDS_PER_MINUTE;
    var target = null;
    waitFor(function () { return charts[0].scales.x.min === start; }, function () {
      target = drag(charts[0], 0.9, 0.99);
      // The selection snaps to whole pixels: near the span computed, not equal to it.
      var slack = (target.max - target.min) * 0.02;
      waitFor(function () {
        return charts.every(function (c) {
          return Math.abs(c.scales.x.min - target.min) < slack &&
            Math.abs(c.scales.x.max - target.max) < slack;
        });
      }, finish);
    });
    function finish() {
      result.zoom = {
        level: ranges[state.level].key,
        points: charts[0].data[0].length,
        expected: [target.min, target.max],
        scales: charts.map(function (c) { return [c.scales.x.min, c.scales.x.max]; })
      };
      // A double-click on another chart shows the whole range again.
      charts[1].over.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, view: window }));
      waitFor(function () { return charts[0].scales.x.min === start; }, afterReset);
    }
    function afterReset() {
      result.reset = {
        level: ranges[state.level].key,
        scales: charts.map(function (c) { return [c.scales.x.min, c.scales.x.max]; })
      };
      result.latest = textOf('latest');
      result.tendency = textOf('tendency');
      result.skipped = textOf('skipped');
      result.errors = window.barovaneErrors || [];
      result.done = true;
      var pre = document.getElementById('selftest');
      pre.textContent = JSON.stringify(result);
      pre.hidden = false;
    }
  }

  // A mouse drag from one fraction of the plot's width to another; the time span it selects.
  function drag(u, from, to) {
    var rect = u.over.getBoundingClientRect();
    var y = rect.top + rect.height / 2;
    function fire(target, type, fraction) {
      target.dispatchEvent(new MouseEvent(type, {
        bubbles: true, cancelable: true, view: window, button: 0,
        buttons: type === 'mouseup' ? 0 : 1, movementX: 1, movementY: 0,
        clientX: rect.left + rect.width * fraction, clientY: y
      }));
    }
    var span = {
      min: u.posToVal(rect.width * from, 'x'),
      max: u.posToVal(rect.width * to, 'x')
    };
    fire(u.over, 'mousemove', from);
    fire(u.over, 'mousedown', from);
    fire(u.over, 'mousemove', to);
    fire(document, 'mouseup', to);
    return span;
  }

  function waitFor(condition, then, attempt) {
    attempt = attempt || 0;
    if (condition() || attempt >= 200) then();
    else setTimeout(function () { waitFor(condition, then, attempt + 1); }, 10);
  }

  build();
  if (location.hash === '#selftest') waitFor(function () { return state.draws >= charts.length; }, selftest);
})();
