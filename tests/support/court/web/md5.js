// MD5 of a text's Latin-1 bytes as 32 lower-case hex digits: the digest the court's login takes
// (the page never sends the password itself). RFC 1321.
function courtMd5(text) {
  function add(x, y) { var l = (x & 0xffff) + (y & 0xffff); return (((x >> 16) + (y >> 16) + (l >> 16)) << 16) | (l & 0xffff); }
  function rol(n, c) { return (n << c) | (n >>> (32 - c)); }
  function cmn(q, a, b, x, s, t) { return add(rol(add(add(a, q), add(x, t)), s), b); }
  function ff(a, b, c, d, x, s, t) { return cmn((b & c) | (~b & d), a, b, x, s, t); }
  function gg(a, b, c, d, x, s, t) { return cmn((b & d) | (c & ~d), a, b, x, s, t); }
  function hh(a, b, c, d, x, s, t) { return cmn(b ^ c ^ d, a, b, x, s, t); }
  function ii(a, b, c, d, x, s, t) { return cmn(c ^ (b | ~d), a, b, x, s, t); }
  var bytes = [];
  for (var i = 0; i < text.length; i++) bytes.push(text.charCodeAt(i) & 0xff);
  var n = bytes.length;
  var words = [];
  for (i = 0; i < n; i++) words[i >> 2] |= bytes[i] << ((i % 4) * 8);
  words[n >> 2] |= 0x80 << ((n % 4) * 8);
  var total = (((n + 8) >> 6) + 1) * 16;
  for (i = 0; i < total; i++) words[i] = words[i] | 0;
  words[total - 2] = n * 8;
  var a = 1732584193, b = -271733879, c = -1732584194, d = 271733878;
  var S = [[7, 12, 17, 22], [5, 9, 14, 20], [4, 11, 16, 23], [6, 10, 15, 21]];
  var T = [];
  for (i = 0; i < 64; i++) T[i] = Math.floor(Math.abs(Math.sin(i + 1)) * 4294967296) | 0;
  for (var k = 0; k < total; k += 16) {
    var oa = a, ob = b, oc = c, od = d;
    for (i = 0; i < 64; i++) {
      var round = i >> 4, f, g;
      if (round === 0) { f = ff; g = i; } else if (round === 1) { f = gg; g = (5 * i + 1) % 16; }
      else if (round === 2) { f = hh; g = (3 * i + 5) % 16; } else { f = ii; g = (7 * i) % 16; }
      var t = f(a, b, c, d, words[k + g], S[round][i % 4], T[i]);
      a = d; d = c; c = b; b = t;
    }
    a = add(a, oa); b = add(b, ob); c = add(c, oc); d = add(d, od);
  }
  var out = '';
  [a, b, c, d].forEach(function (v) {
    for (var j = 0; j < 4; j++) out += ('0' + ((v >>> (j * 8)) & 0xff).toString(16)).slice(-2);
  });
  return out;
}
