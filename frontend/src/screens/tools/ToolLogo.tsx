import claudeLogo from '../../assets/logos/claude.svg';
import cherryStudioLogo from '../../assets/logos/cherry_studio.svg';
import codebuddyLogo from '../../assets/logos/codebuddy.svg';
import deepseekLogo from '../../assets/logos/deepseek.svg';
import opencodeLogo from '../../assets/logos/opencode.svg';
import qoderLogo from '../../assets/logos/qoder.svg';
import workbuddyLogo from '../../assets/logos/workbuddy.svg';
import zcodeLogo from '../../assets/logos/zcode.svg';

// Our own simple marks, one file each, by the name the program's status
// gives a tool's mark ("logo"); the images are bundled with the page.
const logoFiles: Record<string, string> = {
  claude: claudeLogo,
  opencode: opencodeLogo,
  codebuddy: codebuddyLogo,
  workbuddy: workbuddyLogo,
  zcode: zcodeLogo,
  qoder: qoderLogo,
  cherry_studio: cherryStudioLogo,
  deepseek: deepseekLogo,
};

// Codex's mark is drawn in the text colour, so it lives in the page itself.
function KnotMark() {
  return (
    <svg viewBox="0 0 32 32" width="22" height="22" aria-hidden="true">
      <g fill="none" stroke="currentColor" strokeWidth="2.2">
        {[0, 60, 120].map((angle) => (
          <ellipse key={angle} cx="16" cy="16" rx="11" ry="5.2" transform={`rotate(${angle} 16 16)`} />
        ))}
      </g>
      <circle cx="16" cy="16" r="2.4" fill="currentColor" />
    </svg>
  );
}

export function ToolLogo({ logo, name }: { logo?: string; name: string }) {
  if (logo === 'codex') {
    return (
      <span className="logo-tile logo-tile-ink">
        <KnotMark />
      </span>
    );
  }
  const file = logo ? logoFiles[logo] : undefined;
  if (file) {
    return (
      <span className="logo-tile">
        <img src={file} alt="" width="22" height="22" />
      </span>
    );
  }
  return <span className="logo-tile logo-tile-letters">{Array.from(name).slice(0, 2).join('')}</span>;
}
