/*
 * KelmoXR glasses gyro for the WebXR browser (every frame).
 *
 * While the browser's gyro mode is on, the glasses' head orientation
 * reaches the page as "deviceorientation" events, so that 360° players that
 * follow a phone's motion follow the head. The top-level document's WebXR
 * script dispatches "kelmoxr:orientation" on its window; in frames the
 * orientation arrives from the parent frame and is passed on to child
 * frames.
 */
(function () {
  'use strict';
  if (window.__kelmoxrDeviceOrientation) return;
  Object.defineProperty(window, '__kelmoxrDeviceOrientation', {value: true});

  var active = false;
  function wrap360(v) { return ((v % 360) + 360) % 360; }
  function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

  function dispatch(detail) {
    if (typeof detail.active === 'boolean') active = detail.active;
    if (!active || typeof detail.yaw !== 'number') return;
    // A phone held upright in front of the eyes: alpha follows the heading
    // (counter-clockwise, as the head's yaw), beta is 90 when looking
    // straight ahead and grows looking up, gamma follows the roll.
    var init = {
      alpha: wrap360(detail.yaw),
      beta: clamp(90 + detail.pitch, -180, 180),
      gamma: clamp(-detail.roll, -90, 90),
      absolute: false
    };
    var ev;
    try { ev = new DeviceOrientationEvent('deviceorientation', init); } catch (e) { return; }
    window.dispatchEvent(ev);
  }

  window.addEventListener('kelmoxr:orientation', function (e) {
    if (e && e.detail) dispatch(e.detail);
  });

  if (window.top !== window) {
    window.addEventListener('message', function (e) {
      if (e.source !== window.parent || !e.data || e.data.__kelmoxr !== 'orientation') return;
      var detail = e.data.detail || {};
      try { window.dispatchEvent(new CustomEvent('kelmoxr:orientation', {detail: detail})); } catch (err) {}
      for (var i = 0; i < window.frames.length; i++) {
        try { window.frames[i].postMessage({__kelmoxr: 'orientation', detail: detail}, '*'); } catch (err) {}
      }
    });
  }

  // Players that ask for motion access (as on phones) get it.
  if (window.DeviceOrientationEvent && typeof DeviceOrientationEvent.requestPermission !== 'function') {
    try {
      DeviceOrientationEvent.requestPermission = function () { return Promise.resolve('granted'); };
    } catch (e) {}
  }
})();
