/*
 * KelmoXR glasses gyro for 360° YouTube videos (every frame, so the
 * embedded player is reached too).
 *
 * While the browser's gyro mode is on, the head orientation turns the view
 * of a 360° video in the YouTube player through the player's own
 * setSphericalProperties. The orientation arrives as "kelmoxr:orientation"
 * events on the window (see webview_device_orientation.js).
 */
(function () {
  'use strict';
  if (window.__kelmoxrYoutube360) return;
  Object.defineProperty(window, '__kelmoxrYoutube360', {value: true});

  var active = false;
  function player() {
    var p = document.getElementById('movie_player') || document.querySelector('.html5-video-player');
    return p && typeof p.setSphericalProperties === 'function' ? p : null;
  }
  function wrap360(v) { return ((v % 360) + 360) % 360; }

  window.addEventListener('kelmoxr:orientation', function (e) {
    var d = e && e.detail;
    if (!d) return;
    if (typeof d.active === 'boolean') active = d.active;
    if (!active || typeof d.yaw !== 'number') return;
    var p = player();
    if (!p) return;
    try {
      // The player's yaw grows to the right; the head's yaw grows to the left.
      p.setSphericalProperties({
        yaw: wrap360(-d.yaw),
        pitch: Math.max(-90, Math.min(90, d.pitch)),
        roll: Math.max(-180, Math.min(180, d.roll)),
        enableOrientationSensor: false
      });
    } catch (err) {}
  });
})();
