// The 3D view of a landblock as `vellmar-dat gltf` writes it: orbit, pan and zoom with the mouse,
// and one surface lit up where it is used while the rest is dimmed. Every material of the file
// names its surface in its extras ({"did": "0x080000C5", ...}), which three.js keeps as the
// material's userData. The view draws only when something changes, so a page that shows it
// costs nothing while it is left alone.
//
// Bundled with the parts of three.js it uses into one classic script that sets the global
// VellmarView, because a page opened from disk may not import modules beside it.
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const kBackground = 0x1d2024;
const kHighlight = new THREE.Color(0xffaa00);
const kDimmedOpacity = 0.12;

// The camera looks at the whole scene from above and to the south-east.
function frameScene(camera, controls, root) {
  const box = new THREE.Box3().setFromObject(root);
  const size = box.isEmpty() ? 10 : Math.max(box.getSize(new THREE.Vector3()).length(), 1);
  const centre = box.isEmpty() ? new THREE.Vector3() : box.getCenter(new THREE.Vector3());
  camera.near = size / 1000;
  camera.far = size * 10;
  camera.position.copy(centre).add(new THREE.Vector3(0.5, 0.6, 0.7).normalize().multiplyScalar(size));
  camera.updateProjectionMatrix();
  controls.target.copy(centre);
  controls.update();
}

// Decodes the images the .glb embeds straight from its bytes. The loader's own way fetches each
// one back through a blob: URL, a round trip per image that makes a landblock of thousands of
// textures wait seconds for nothing.
class EmbeddedImages {
  constructor(parser) {
    this.parser = parser;
    this.name = 'vellmar_embedded_images';
  }

  beforeRoot() {
    const parser = this.parser;
    (parser.json.images || []).forEach((image, index) => {
      if (image.bufferView === undefined) return;
      parser.sourceCache[index] = parser
        .getDependency('bufferView', image.bufferView)
        .then((bytes) => createImageBitmap(new Blob([bytes], { type: image.mimeType }), {
          premultiplyAlpha: 'none',
          colorSpaceConversion: 'none',
        }))
        .then((bitmap) => {
          const texture = new THREE.Texture(bitmap);
          texture.needsUpdate = true;
          return texture;
        });
    });
    return null;
  }
}

// Every material of the scene by the surface it draws, each with what highlighting changes.
function materialsBySurface(root) {
  const bySurface = new Map();
  root.traverse((object) => {
    if (!object.isMesh) return;
    for (const material of [object.material].flat()) {
      const did = material.userData.did;
      if (!bySurface.has(did)) bySurface.set(did, new Set());
      bySurface.get(did).add(material);
    }
  });
  const saved = new Map();
  for (const materials of bySurface.values()) {
    for (const m of materials) {
      saved.set(m, {
        emissive: m.emissive.clone(),
        transparent: m.transparent,
        opacity: m.opacity,
        depthWrite: m.depthWrite,
      });
    }
  }
  return { bySurface, saved };
}

// Shows the .glb file's bytes (an ArrayBuffer) on `canvas`. Resolves to a view with
// highlight(did), clear() and the surfaces the scene uses.
export async function showLandblock(canvas, glb) {
  // The picture stays in the canvas after it is shown, so that it can be saved or read back.
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(kBackground);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x445566, 2.0));
  const sun = new THREE.DirectionalLight(0xffffff, 1.5);
  sun.position.set(1, 2, 1.5);
  scene.add(sun);
  const camera = new THREE.PerspectiveCamera(50, 1, 0.1, 1000);
  const controls = new OrbitControls(camera, canvas);

  const loader = new GLTFLoader();
  if (typeof createImageBitmap === 'function') loader.register((parser) => new EmbeddedImages(parser));
  const gltf = await loader.parseAsync(glb, '');
  scene.add(gltf.scene);
  frameScene(camera, controls, gltf.scene);
  const { bySurface, saved } = materialsBySurface(gltf.scene);

  const render = () => {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (canvas.width !== Math.floor(width * renderer.getPixelRatio()) ||
        canvas.height !== Math.floor(height * renderer.getPixelRatio())) {
      renderer.setSize(width, height, false);
      camera.aspect = width / Math.max(height, 1);
      camera.updateProjectionMatrix();
    }
    renderer.render(scene, camera);
  };
  controls.addEventListener('change', render);
  new ResizeObserver(render).observe(canvas);

  const restore = () => {
    for (const [m, s] of saved) {
      m.emissive.copy(s.emissive);
      m.transparent = s.transparent;
      m.opacity = s.opacity;
      m.depthWrite = s.depthWrite;
      m.needsUpdate = true;
    }
  };
  render();
  return {
    surfaces: [...bySurface.keys()],
    // Lights up every polygon of surface `did` and dims the others.
    highlight(did) {
      restore();
      for (const [surface, materials] of bySurface) {
        for (const m of materials) {
          if (surface === did) {
            m.emissive.copy(kHighlight);
          } else {
            m.transparent = true;
            m.opacity = kDimmedOpacity;
            m.depthWrite = false;
          }
          m.needsUpdate = true;
        }
      }
      render();
    },
    clear() {
      restore();
      render();
    },
  };
}
