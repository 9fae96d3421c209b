#version 120
// Box shader, fragment stage: two fixed lights in eye space over an ambient floor, so the
// slabs read as solid, then a gentle fade toward the fog colour with distance.

varying vec3 eyeNormal;
varying vec4 boxColor;
varying float eyeDistance;

const vec3 keyLight = vec3(-0.45, 0.65, 0.61);   // upper left, toward the viewer
const vec3 fillLight = vec3(0.6, -0.35, 0.72);   // lower right, weaker
const float ambient = 0.3;
const float maxFade = 0.8;

void main()
{
    vec3 n = eyeNormal;
    float len = length(n);
    n = len > 0.0 ? n / len : vec3(0.0, 0.0, 1.0);

    float key = max(dot(n, normalize(keyLight)), 0.0);
    float fill = max(dot(n, normalize(fillLight)), 0.0);
    float light = ambient + 0.7 * key + 0.25 * fill;
    vec3 lit = boxColor.rgb * light;

    // The scene sets its fog range negative (start -30, end -500, scale 1 / (end - start)),
    // which fixed-function fog never shows; read as distances they give a sensible fade:
    // nothing nearer than |start|, the most far out at |end|.
    float depth = clamp((eyeDistance - abs(gl_Fog.start)) * abs(gl_Fog.scale), 0.0, 1.0);
    float fade = maxFade * depth * depth;  // eases in: the middle distance stays clear

    gl_FragColor = vec4(mix(lit, gl_Fog.color.rgb, fade), boxColor.a);
}
