import { createRoot } from 'react-dom/client';
import App from './App';
// The stylesheets, each beside what it styles, in the order of the cascade:
// where two rules of equal weight meet, the later file wins.
import './base.css';
import './ui/ui.css';
import './frame/frame.css';
import './screens/signin/signin.css';
import './screens/tools/tools.css';
import './screens/usage/usage.css';
import './screens/support/support.css';
import './screens/plaza/plaza.css';
import './screens/redeem/redeem.css';

createRoot(document.getElementById('root')!).render(<App />);
